; RUN.COM: runs one DOS program inside DOSBox for Zarnith, without DOSBox's shell.
;
; It reads from files beside itself (on its own drive's root):
;   RUN.IN      the current directory ("C:\WORK"), NUL, the program's path, NUL, the
;               command tail (at most 126 characters, passed unchanged)
;   SCREEN.IN   4000 bytes of text cells and the cursor (column, row; from 0), put into
;               the screen before the program starts (optional)
; and writes, once the program has ended:
;   SCREEN.OUT  4000 bytes of text cells, cursor column, cursor row, video mode, columns
;   EXIT.OUT    status (0 ran, 1 not started, 2 no such directory), DOS code or exit
;               code, termination type
cpu 8086
org 100h

TAIL_MAX    equ 126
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

block:           dw 0                   ; the environment: a copy of ours
block_tail:      dw tail, 0
block_fcb1:      dw fcb1, 0
block_fcb2:      dw fcb2, 0

code_size equ $ - $$
absolute 100h + code_size
dir_at:     resw 1
prog_at:    resw 1
saved_sp:   resw 1
tail:       resb TAIL_MAX + 2
fcb1:       resb 37
fcb2:       resb 37
params:     resb PARAMS_MAX + 3
screen:     resb SCREEN_SIZE + 4
            resb 512
stack_top:
image_end:
