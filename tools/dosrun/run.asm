; RUN.COM: runs DOS programs inside DOSBox for Zarnith, without DOSBox's shell.
;
; It reads from files beside itself (on its own drive's root):
;   RUN.IN      the current directory ("C:\WORK"), NUL, the program's path, NUL, the
;               command tail (at most 126 characters, passed unchanged), NUL, the bridge's
;               one-time token (empty: no bridge), NUL, the letters of the drives mounted
;   SCREEN.IN   4000 bytes of text cells and the cursor (column, row; from 0), put into
;               the screen before the program starts (optional)
; and writes, once the program has ended:
;   SCREEN.OUT  4000 bytes of text cells, cursor column, cursor row, video mode, columns
;   EXIT.OUT    status (0 ran, 1 not started, 2 no such directory), DOS code or exit
;               code, termination type, and 1 when the program left DOS changed (see
;               below), else 0
;
; Without a token it runs the one program and ends. With one it stays: a session that
; runs program after program, each on a command from Zarnith.
;
; The bridge: COM1 (DOSBox's nullmodem, a TCP connection to Zarnith). The token goes
; first; then frames go out
;   1, row, column, count, count cells (character, attribute)   on every timer tick
;   2, column, row                       the cursor, when it moved
;   3, mode, columns                     the video mode, when it changed
;   4                                    ready: waiting for the next command
; While a program runs, every two bytes that come in (character, scan code) go into the
; BIOS keyboard buffer, except FFh FFh: stop the program (Ctrl-C). The launcher then
; ends it as if it had ended itself, at the next timer tick that interrupts the
; program's own code or at its next key read; a key read DOS makes for it gets a Ctrl-C. While the launcher waits, the token followed by 'R' is the
; command to run what RUN.IN now says; anything else is thrown away.
;
; A fresh DOS for every program: before it, each mounted drive's folder cache is cleared
; (DOSBox's RESCAN, its output to NUL) and its current folder is its root; after it, the
; video mode is 3 again, the mouse driver reset and the keyboard buffer empty. Then the
; whole interrupt vector table and the free memory (conventional, upper, XMS, EMS) are
; compared with what they were when the launcher started; a difference is reported, and
; Zarnith starts a new session.
;
; Waiting costs no CPU: a key read through INT 16h (DOS's go through it too) halts the
; processor until the next interrupt while no key is there, and so does the wait for a
; command (the UART's receive interrupt ends it).
cpu 8086
org 100h

TAIL_MAX    equ 126
COM1        equ 3F8h
TICK_BUDGET equ 360                     ; bytes sent per timer tick at most (115200 baud)
BUSY_BUDGET equ 40                     ; the same while the program computes: each byte
                                        ; sent waits for the UART, and the program with it
PARAMS_MAX  equ 600
SCREEN_SIZE equ 4000
MEMORY_WORDS equ 6
SPACER_PARAS equ 4000h                  ; 256 KB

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

        mov ax, cs                      ; what lies above the launcher is the program's
        add ax, (image_end + 15) >> 4
        mov [program_seg], ax
        call read_params
        jc cannot
        mov si, [token_at]
        cmp byte [si], 0
        jne session
        call run_one                    ; no bridge: one program, then the end
        jmp cannot

; The session: hooks in, the state to keep taken, then one run per command.
session:
        mov di, token                   ; the token stays; RUN.IN changes
        mov cx, 32
.copy:  lodsb
        stosb
        test al, al
        loopnz .copy
        mov byte [di - 1], 0
        mov ax, 0003h
        int 10h
        call bridge_open
        call hooks_in
        call take_state
.next:  mov al, 4
        call com_send
        call wait_command
        call read_params
        jc .broken
        call run_one
        jmp .next
.broken:
        mov byte [result], 1
        mov byte [result + 1], 5
        call report
        jmp .next

cannot:
        mov ax, 4C00h
        int 21h

; RUN.IN into params, its fields found. CF when it cannot be read.
read_params:
        mov dx, name_in
        mov di, params
        mov cx, PARAMS_MAX - 1
        call read_file
        jc .out
        mov bx, ax
        mov byte [params + bx], 0
        mov byte [params + bx + 1], 0
        mov byte [params + bx + 2], 0
        mov byte [params + bx + 3], 0
        mov byte [params + bx + 4], 0

        mov si, params                  ; NUL-ended fields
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
        call past_nul
        mov [drives_at], si
        clc
.out:   ret

; One program: the DOS made fresh, the screen in, the program run, the results out.
run_one:
        mov word [result], 0
        mov word [result + 2], 0
        call rescan_drives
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
        jmp report

.run:   mov si, tail + 1                ; the first two words as FCBs, as a shell does
        mov di, fcb1
        mov ax, 2901h
        int 21h
        mov di, fcb2
        mov ax, 2901h
        int 21h

        mov si, screen                  ; what Zarnith already shows: the loaded screen
        mov di, shadow
        mov cx, SCREEN_SIZE / 2
        rep movsw
        mov word [sent_mode], 0FFFFh
        mov word [sent_cursor], 0FFFFh
        mov byte [half], 0
        mov byte [next_row], 0
        mov byte [stop], 0
        mov byte [waiting], 0
        mov al, [bridged]
        mov [running], al

        mov dx, [prog_at]
        mov bx, block
        call exec
        mov byte [running], 0
        mov byte [stop], 0
        jnc .ended
        mov byte [result], 1
        mov [result + 1], al
        jmp report
.ended: mov ah, 4Dh
        int 21h
        mov [result + 1], al
        mov [result + 2], ah

report:
        call dump_screen
        cmp byte [bridged], 0
        je .write
        mov ax, 0003h                   ; the DOS the next program gets
        int 10h
        xor ax, ax
        int 33h
        call flush_keys
        call compare_state
        mov [result + 3], al
.write: mov dx, name_exit
        mov si, result
        mov cx, 4
        call write_file
        ret

; dx = program, bx = parameter block -> CF and ax as 4B00h gives them
exec:
        mov [block_tail + 2], cs
        mov [block_fcb1 + 2], cs
        mov [block_fcb2 + 2], cs
        mov [saved_sp], sp
        mov ax, 4B00h
        int 21h
        cli
        mov bx, cs                      ; DOS may not keep any register but CS:IP
        mov ss, bx
        mov sp, [cs:saved_sp]
        sti
        mov ds, bx
        mov es, bx
        ret

; Each mounted drive: its root as its folder, DOSBox's cache of it cleared.
rescan_drives:
        mov si, [drives_at]
.drive: lodsb
        test al, al
        jz .done
        push si
        mov [root_dir], al
        mov dl, al
        and dl, 0DFh
        sub dl, 'A'
        mov ah, 0Eh
        int 21h
        mov dx, root_dir
        mov ah, 3Bh
        int 21h
        call quiet_rescan
        pop si
        jmp .drive
.done:  ret

; Z:\RESCAN.COM on the current drive, its output into NUL. It is loaded above a spacer
; block, away from where the programs load: DOSBox's dynamic core counts every change
; to memory that held translated code, and a program whose code's place had held
; another's each time would run slower with every run.
quiet_rescan:
        mov word [spacer], 0
        mov bx, SPACER_PARAS
        mov ah, 48h
        int 21h
        jc .spaced
        mov [spacer], ax
.spaced:
        call .rescan
        mov ax, [spacer]
        test ax, ax
        jz .freed
        push es
        mov es, ax
        mov ah, 49h
        int 21h
        pop es
.freed: ret

.rescan:
        mov dx, name_nul
        mov ax, 3D01h
        int 21h
        jc .out
        mov [nul_handle], ax
        mov bx, 1
        mov ah, 45h
        int 21h
        jc .close
        mov [out_handle], ax
        mov bx, [nul_handle]
        mov cx, 1
        mov ah, 46h
        int 21h
        mov dx, name_rescan
        mov bx, rescan_block
        mov [rescan_block + 4], cs
        mov [rescan_block + 8], cs
        mov [rescan_block + 12], cs
        call exec
        mov bx, [out_handle]
        mov cx, 1
        mov ah, 46h
        int 21h
        mov bx, [out_handle]
        mov ah, 3Eh
        int 21h
.close: mov bx, [nul_handle]
        mov ah, 3Eh
        int 21h
.out:   ret

flush_keys:
        push es
        mov ax, 40h
        mov es, ax
        cli
        mov ax, [es:1Ah]
        mov [es:1Ch], ax
        sti
        pop es
        ret

; The vector table and the free memory as the launcher started: taken once.
take_state:
        push ds
        xor si, si
        mov ds, si
        mov di, vectors
        mov cx, 512
        rep movsw
        pop ds
        mov di, memory
        call measure
        ret

; al = 1 when the vector table or the free memory differs from take_state's.
compare_state:
        mov di, memory_now
        call measure
        mov si, memory
        mov di, memory_now
        mov cx, MEMORY_WORDS
        repe cmpsw
        jne .changed
        push ds
        xor si, si
        mov ds, si
        mov si, 22h * 4                 ; 22h to 24h are each program's own: DOS sets them
        mov di, vectors + 22h * 4
        mov cx, 6
        rep movsw
        xor si, si
        mov di, vectors
        mov cx, 512
        repe cmpsw
        pop ds
        jne .changed
        xor al, al
        ret
.changed:
        mov al, 1
        ret

; di -> MEMORY_WORDS words: the largest free conventional block, the largest free upper
; block, XMS largest and total free, EMS free pages, and 0.
measure:
        push di
        xor ax, ax
        mov cx, MEMORY_WORDS
        rep stosw
        pop di
        mov bx, 0FFFFh
        mov ah, 48h
        int 21h
        mov [di], bx
        mov ax, 5802h                   ; upper memory: linked in, high only
        int 21h
        mov [link_state], al
        mov ax, 5800h
        int 21h
        mov [strategy], ax
        mov ax, 5803h
        mov bx, 1
        int 21h
        jc .xms
        mov ax, 5801h
        mov bx, 40h
        int 21h
        mov bx, 0FFFFh
        mov ah, 48h
        int 21h
        mov [di + 2], bx
        mov ax, 5801h
        mov bx, [strategy]
        int 21h
        mov ax, 5803h
        mov bl, [link_state]
        xor bh, bh
        int 21h
.xms:   mov ax, 4300h
        int 2Fh
        cmp al, 80h
        jne .ems
        push es
        mov ax, 4310h
        int 2Fh
        mov [xms_entry], bx
        mov [xms_entry + 2], es
        pop es
        mov ah, 08h
        call far [xms_entry]
        mov [di + 4], ax
        mov [di + 6], dx
.ems:   push es                         ; an EMS driver is one named EMMXXXX0
        mov ax, 3567h
        int 21h
        cmp word [es:0Ah], 'EM'
        jne .no_ems
        cmp word [es:0Ch], 'MX'
        jne .no_ems
        pop es
        mov ah, 42h
        int 67h
        mov [di + 8], bx
        ret
.no_ems:
        pop es
        ret

; The bridge: COM1 at 115200 baud 8N1, the token sent.
bridge_open:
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
        mov dx, COM1 + 1                ; no UART interrupts until a wait
        xor al, al
        out dx, al
        mov dx, COM1 + 4                ; DTR, RTS and OUT2 (the interrupt line)
        mov al, 0Bh
        out dx, al
        mov si, token
.token: lodsb
        test al, al
        jz .sent
        call com_send
        jmp .token
.sent:  mov byte [bridged], 1
        ret

; The timer tick, INT 16h and COM1's interrupt hooked for the session.
hooks_in:
        push es
        mov ax, 351Ch
        int 21h
        mov [old_tick], bx
        mov [old_tick + 2], es
        mov ax, 3516h
        int 21h
        mov [old_keys], bx
        mov [old_keys + 2], es
        pop es
        mov dx, tick
        mov ax, 251Ch
        int 21h
        mov dx, keys
        mov ax, 2516h
        int 21h
        push es
        mov ax, 3508h
        int 21h
        mov [old_timer], bx
        mov [old_timer + 2], es
        pop es
        mov dx, timer
        mov ax, 2508h
        int 21h
        mov dx, com_irq
        mov ax, 250Ch
        int 21h
        in al, 21h                      ; IRQ 4 let through
        and al, 0EFh
        out 21h, al
        ret

; Until the token and 'R' have come in. The processor halts between interrupts; the
; UART's receive interrupt, set for the wait only, wakes it when a byte arrives.
wait_command:
        xor bx, bx                      ; how much of the token has come
.look:  cli
        mov dx, COM1 + 5
        in al, dx
        test al, 01h
        jnz .byte
        mov dx, COM1 + 1
        mov al, 01h
        out dx, al
        sti
        hlt
        jmp .look
.byte:  sti
        mov dx, COM1
        in al, dx
        cmp byte [token + bx], 0
        je .command
        cmp al, [token + bx]
        jne .restart
        inc bx
        jmp .look
.restart:
        xor bx, bx
        cmp al, [token]
        jne .look
        inc bx
        jmp .look
.command:
        cmp al, 'R'
        jne .restart
        ret

com_irq:
        push ax
        push dx
        mov dx, COM1 + 1                ; off again: the wait reads the byte
        xor al, al
        out dx, al
        mov al, 20h
        out 20h, al
        pop dx
        pop ax
        iret

; A key read (AH 0 or 10h) waits halted while no key is there, then reads as before.
keys:
        cmp ah, 00h
        je .wait
        cmp ah, 10h
        je .wait
        jmp far [cs:old_keys]
.wait:  push ax
        inc ah                          ; 01h or 11h: is a key there?
.look:  cmp byte [cs:stop], 0
        jne .stop
        push ax
        pushf
        call far [cs:old_keys]
        pop ax
        jnz .there
        mov byte [cs:waiting], 1
        sti
        hlt
        jmp .look
.there: pop ax
        mov byte [cs:waiting], 0
        jmp far [cs:old_keys]
.stop:  pop ax
        push bp                         ; who reads: the program itself, or DOS for it?
        mov bp, sp
        mov ax, [bp + 4]
        pop bp
        call in_program
        jc .dos
        mov ax, 4C00h                   ; the program ends here
        int 21h
.dos:   mov ax, 2E03h                   ; a Ctrl-C for DOS to hand on
        iret

; CF clear when segment ax is the program's (above the launcher, below the video memory).
in_program:
        cmp ax, [cs:program_seg]
        jb .no
        cmp ax, 0A000h
        jae .no
        clc
        ret
.no:    stc
        ret

; The timer interrupt: as before; then, with a stop asked for, a tick that came in the
; program's own code returns to an end of it instead.
timer:  pushf
        call far [cs:old_timer]
        cmp byte [cs:stop], 0
        jne .stop
        iret
.stop:  push bp
        mov bp, sp
        push ax
        mov ax, [bp + 4]
        call in_program
        jc .leave
        mov word [bp + 2], stop_here
        mov [bp + 4], cs
.leave: pop ax
        pop bp
        iret

stop_here:
        mov ax, 4C00h
        int 21h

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

; The timer tick: while a program runs, keys in and changed cells out.
tick:
        cmp byte [cs:running], 0
        je .chain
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
.chain: jmp far [cs:old_tick]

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
        cmp ax, 0FFFFh
        jne .key
        mov byte [stop], 1
        jmp .next
.key:   cli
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
        mov word [budget], BUSY_BUDGET
        cmp byte [waiting], 0
        je .row_start
        mov word [budget], TICK_BUDGET
.row_start:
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
name_nul:        db 'NUL', 0
name_rescan:     db 'Z:\RESCAN.COM', 0
root_dir:        db '?:\', 0
no_tail:         db 0, 13
result:          db 0, 0, 0, 0
bridged:         db 0
running:         db 0
waiting:         db 0                   ; the program waits for a key
stop:            db 0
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
rescan_block:    dw 0, no_tail, 0, fcb_blank, 0, fcb_blank, 0
fcb_blank:       db 0, '           ', 0, 0, 0, 0

code_size equ $ - $$
absolute 100h + code_size
dir_at:     resw 1
prog_at:    resw 1
token_at:   resw 1
drives_at:  resw 1
old_tick:   resd 1
old_keys:   resd 1
old_timer:  resd 1
program_seg: resw 1
xms_entry:  resd 1
budget:     resw 1
saved_sp:   resw 1
nul_handle: resw 1
spacer:     resw 1
out_handle: resw 1
strategy:   resw 1
link_state: resb 1
token:      resb 33
tail:       resb TAIL_MAX + 2
fcb1:       resb 37
fcb2:       resb 37
params:     resb PARAMS_MAX + 5
memory:     resw MEMORY_WORDS
memory_now: resw MEMORY_WORDS
vectors:    resw 512
screen:     resb SCREEN_SIZE + 4
shadow:     resb SCREEN_SIZE
            resb 512
stack_top:
image_end:
