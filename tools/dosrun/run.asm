; RUN.COM: runs one DOS program inside DOSBox for Zarnith, without DOSBox's shell.
;
; It reads from files beside itself (on its own drive's root):
;   RUN.IN      the current directory ("C:\WORK"), NUL, the program's path, NUL, the
;               command tail (at most 126 characters, passed unchanged), NUL, the bridge's
;               one-time token (empty: no bridge)
;   SCREEN.IN   4000 bytes of text cells and the cursor (column, row; from 0), put into
;               the screen before the program starts (optional)
; and writes, once the program has ended:
;   SCREEN.OUT  4000 bytes of text cells, cursor column, cursor row, video mode, columns
;   EXIT.OUT    status (0 ran, 1 not started, 2 no such directory), DOS code or exit
;               code, termination type
;
; The bridge: while the program runs, COM1 (DOSBox's nullmodem, a TCP connection to
; Zarnith) carries the screen out and keys in. The token goes first; then, on every
; timer tick, the text cells that changed since the last tick go out as frames
;   1, row, column, count, count cells (character, attribute)
;   2, column, row                       the cursor, when it moved
;   3, mode, columns                     the video mode, when it changed
; and every two bytes that come in (character, scan code) go into the BIOS keyboard
; buffer.
cpu 8086
org 100h

TAIL_MAX    equ 126
COM1        equ 3F8h
TICK_BUDGET equ 360                     ; bytes sent per timer tick at most (115200 baud)
PARAMS_MAX  equ 512
SCREEN_SIZE equ 4000

start:
        mov sp, stack_top
        mov bx, (image_end + 15) >> 4       ; image_end counts from the PSP (org 100h)
        mov ah, 4Ah                     ; keep only this program's memory (ES = PSP)
        int 21h

        mov ah, 19h                     ; our own drive names the exchange files
        int 21h
        add al, 'A'
        mov [name_in], al
        mov [name_screen_in], al
        mov [name_screen_out], al
        mov [name_exit], al

        mov dx, name_in
        mov di, params
        mov cx, PARAMS_MAX - 1
        call read_file
        jc .cannot
        mov bx, ax
        mov byte [params + bx], 0
        mov byte [params + bx + 1], 0
        mov byte [params + bx + 2], 0

        mov si, params                  ; three NUL-ended fields
        mov [dir_at], si
        call past_nul
        mov [prog_at], si
        call past_nul
        mov di, tail + 1
        xor cx, cx
.copy:  lodsb
        test al, al
        jz .copied
        cmp cx, TAIL_MAX
        jae .copied
        stosb
        inc cx
        jmp .copy
.copied:
        mov byte [di], 13
        mov [tail], cl
        test al, al                     ; a tail cut at TAIL_MAX: skip the rest of it
        jz .tailend
.skip:  lodsb
        test al, al
        jnz .skip
.tailend:
        mov [token_at], si

        call load_screen

        mov si, [dir_at]                ; the current drive and directory
        mov dl, [si]
        and dl, 0DFh
        sub dl, 'A'
        mov ah, 0Eh
        int 21h
        mov dx, [dir_at]
        mov ah, 3Bh
        int 21h
        jnc .run
        mov byte [result], 2
        mov byte [result + 1], 3
        jmp .report

.run:   mov si, tail + 1                ; the first two words as FCBs, as a shell does
        mov di, fcb1
        mov ax, 2901h
        int 21h
        mov di, fcb2
        mov ax, 2901h
        int 21h

        call bridge_open

        mov [block_tail + 2], cs
        mov [block_fcb1 + 2], cs
        mov [block_fcb2 + 2], cs
        mov [saved_sp], sp
        mov dx, [prog_at]
        mov bx, block
        mov ax, 4B00h
        int 21h
        cli
        mov bx, cs                      ; DOS may not keep any register but CS:IP
        mov ss, bx
        mov sp, [cs:saved_sp]
        sti
        mov ds, bx
        mov es, bx
        pushf
        push ax
        call bridge_close
        pop ax
        popf
        jnc .ended
        mov byte [result], 1
        mov [result + 1], al
        jmp .report
.ended: mov ah, 4Dh
        int 21h
        mov [result + 1], al
        mov [result + 2], ah

.report:
        call dump_screen
        mov dx, name_exit
        mov si, result
        mov cx, 4
        call write_file
.cannot:
        mov ax, 4C00h
        int 21h

; The bridge: COM1 at 115200 baud 8N1, the token sent, the timer tick hooked. Nothing
; when there is no token.
bridge_open:
        mov si, [token_at]
        cmp byte [si], 0
        je .none
        mov dx, COM1 + 3
        mov al, 80h                     ; divisor latch
        out dx, al
        mov dx, COM1
        mov al, 1
        out dx, al
        inc dx
        xor al, al
        out dx, al
        mov dx, COM1 + 3
        mov al, 03h
        out dx, al
        mov dx, COM1 + 2                ; FIFOs on and cleared
        mov al, 0C7h
        out dx, al
        mov dx, COM1 + 1                ; no UART interrupts: the tick polls
        xor al, al
        out dx, al
        mov dx, COM1 + 4                ; DTR and RTS
        mov al, 03h
        out dx, al
.token: lodsb
        test al, al
        jz .sent
        call com_send
        jmp .token
.sent:  mov si, screen                  ; what Zarnith already shows: the loaded screen
        mov di, shadow
        mov cx, SCREEN_SIZE / 2
        rep movsw
        push es
        mov ax, 3500h + 1Ch
        int 21h
        mov [old_tick], bx
        mov [old_tick + 2], es
        pop es
        mov dx, tick
        mov ax, 2500h + 1Ch
        int 21h
        mov byte [bridged], 1
.none:  ret

bridge_close:
        cmp byte [bridged], 0
        je .none
        push ds
        lds dx, [old_tick]
        mov ax, 2500h + 1Ch
        int 21h
        pop ds
        mov byte [bridged], 0
.none:  ret

; al -> COM1, once the transmitter is free
com_send:
        push dx
        push ax
        mov dx, COM1 + 5
.wait:  in al, dx
        test al, 20h
        jz .wait
        pop ax
        mov dx, COM1
        out dx, al
        pop dx
        ret

; The timer tick: keys in, changed cells out.
tick:
        push ax
        push bx
        push cx
        push dx
        push si
        push di
        push ds
        push es
        mov ax, cs
        mov ds, ax
        cmp byte [in_tick], 0
        jne .done
        mov byte [in_tick], 1
        sti
        call take_keys
        call send_changes
        mov byte [in_tick], 0
.done:  pop es
        pop ds
        pop di
        pop si
        pop dx
        pop cx
        pop bx
        pop ax
        jmp far [cs:old_tick]

; Bytes from COM1 in pairs into the BIOS keyboard buffer (a full buffer drops the key).
take_keys:
        mov ax, 40h
        mov es, ax
.next:  mov dx, COM1 + 5
        in al, dx
        test al, 01h
        jz .none
        mov dx, COM1
        in al, dx
        cmp byte [half], 0
        jne .pair
        mov [key], al
        mov byte [half], 1
        jmp .next
.pair:  mov byte [half], 0
        mov ah, al
        mov al, [key]
        cli
        mov bx, [es:1Ch]
        mov si, bx
        add si, 2
        cmp si, [es:82h]
        jb .inside
        mov si, [es:80h]
.inside:
        cmp si, [es:1Ah]
        je .full
        mov [es:bx], ax
        mov [es:1Ch], si
.full:  sti
        jmp .next
.none:  ret

; The cells that differ from what was sent, row by row from where the last tick stopped,
; until the tick's budget is spent; then the cursor and the mode.
send_changes:
        mov ax, 40h
        mov es, ax
        mov al, [es:49h]                ; the mode and its columns
        mov ah, [es:4Ah]
        cmp ax, [sent_mode]
        je .same_mode
        mov [sent_mode], ax
        push ax
        mov al, 3
        call com_send
        pop ax
        call com_send
        mov al, ah
        call com_send
.same_mode:
        mov ax, [sent_mode]
        cmp ah, 80
        jne .cursor
        cmp al, 2
        je .text
        cmp al, 3
        jne .cursor
.text:  mov ax, 0B800h
        mov es, ax
        mov word [budget], TICK_BUDGET
        mov cx, 25
.row:   push cx
        call send_row
        pop cx
        inc byte [next_row]
        cmp byte [next_row], 25
        jb .wrapped
        mov byte [next_row], 0
.wrapped:
        cmp word [budget], 0
        jle .cursor
        loop .row
.cursor:
        mov ax, 40h
        mov es, ax
        mov ax, [es:50h]                ; page 0: column, row
        cmp ax, [sent_cursor]
        je .end
        mov [sent_cursor], ax
        push ax
        mov al, 2
        call com_send
        pop ax
        call com_send
        mov al, ah
        call com_send
.end:   ret

; Row [next_row] of the screen (ES = B800) against the shadow: the changed span goes out.
send_row:
        mov al, [next_row]
        mov ah, 160
        mul ah
        mov bx, ax                      ; offset of the row
        xor si, si                      ; first changed cell
.first: mov ax, [es:bx + si]
        cmp ax, [shadow + bx + si]
        jne .found
        add si, 2
        cmp si, 160
        jb .first
        ret
.found: mov di, 158                     ; last changed cell
.last:  mov ax, [es:bx + di]
        cmp ax, [shadow + bx + di]
        jne .span
        sub di, 2
        jmp .last
.span:  mov cx, di
        sub cx, si
        shr cx, 1
        inc cx                          ; cells in the span
        mov al, 1
        call com_send
        mov al, [next_row]
        call com_send
        mov ax, si
        shr ax, 1
        call com_send
        mov al, cl
        call com_send
        mov ax, cx
        shl ax, 1
        add ax, 4
        sub [budget], ax
        add si, bx
.cell:  mov ax, [es:si]
        mov [shadow + si], ax
        call com_send
        mov al, ah
        call com_send
        add si, 2
        loop .cell
        ret

; si -> just past the next NUL
past_nul:
        lodsb
        test al, al
        jnz past_nul
        ret

; The screen file into the text screen, and the cursor where it says.
load_screen:
        mov dx, name_screen_in
        mov di, screen
        mov cx, SCREEN_SIZE + 2
        call read_file
        jc .none
        cmp ax, SCREEN_SIZE + 2
        jne .none
        push es
        mov ax, 0B800h
        mov es, ax
        xor di, di
        mov si, screen
        mov cx, SCREEN_SIZE / 2
        rep movsw
        pop es
        mov dl, [screen + SCREEN_SIZE]
        mov dh, [screen + SCREEN_SIZE + 1]
        mov ah, 02h
        xor bh, bh
        int 10h
.none:  ret

; The text screen, the cursor and the video mode into SCREEN.OUT.
dump_screen:
        push ds
        mov ax, 0B800h
        mov ds, ax
        xor si, si
        mov di, screen
        mov cx, SCREEN_SIZE / 2
        rep movsw
        pop ds
        mov ah, 03h
        xor bh, bh
        int 10h
        mov [screen + SCREEN_SIZE], dl
        mov [screen + SCREEN_SIZE + 1], dh
        mov ah, 0Fh
        int 10h
        mov [screen + SCREEN_SIZE + 2], al
        mov [screen + SCREEN_SIZE + 3], ah
        mov dx, name_screen_out
        mov si, screen
        mov cx, SCREEN_SIZE + 4
        call write_file
        ret

; dx = name, di = buffer, cx = most bytes -> ax bytes read; CF when it cannot be read
read_file:
        push cx
        mov ax, 3D00h
        int 21h
        pop cx
        jc .out
        mov bx, ax
        mov dx, di
        mov ah, 3Fh
        int 21h
        pushf
        push ax
        mov ah, 3Eh
        int 21h
        pop ax
        popf
.out:   ret

; dx = name, si = bytes, cx = count
write_file:
        push cx
        xor cx, cx
        mov ah, 3Ch
        int 21h
        pop cx
        jc .out
        mov bx, ax
        mov dx, si
        mov ah, 40h
        int 21h
        mov ah, 3Eh
        int 21h
.out:   ret

name_in:         db '?:\RUN.IN', 0
name_screen_in:  db '?:\SCREEN.IN', 0
name_screen_out: db '?:\SCREEN.OUT', 0
name_exit:       db '?:\EXIT.OUT', 0
result:          db 0, 0, 0, 0
bridged:         db 0
in_tick:         db 0
half:            db 0
key:             db 0
next_row:        db 0
sent_mode:       dw 0FFFFh
sent_cursor:     dw 0FFFFh

block:           dw 0                   ; the environment: a copy of ours
block_tail:      dw tail, 0
block_fcb1:      dw fcb1, 0
block_fcb2:      dw fcb2, 0

code_size equ $ - $$
absolute 100h + code_size
dir_at:     resw 1
prog_at:    resw 1
token_at:   resw 1
old_tick:   resd 1
budget:     resw 1
saved_sp:   resw 1
tail:       resb TAIL_MAX + 2
fcb1:       resb 37
fcb2:       resb 37
params:     resb PARAMS_MAX + 3
screen:     resb SCREEN_SIZE + 4
shadow:     resb SCREEN_SIZE
            resb 512
stack_top:
image_end:
