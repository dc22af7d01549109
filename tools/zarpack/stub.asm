; The expander that zarpack puts in front of every packed program.
;
; Layout of the packed load module, loaded at segment L (PSP + 10h):
;   L:0          compressed stream, then the relocation list, padded to CPAR paragraphs
;   L+CPAR:0     this code (entry point, IP 0)
; At run time the code copies itself to L+STUB, moves the compressed data up by MOVE
; paragraphs (so that expanding at L:0 never overtakes the unread input), expands the
; image in place at L:0, adds L to every relocated word, then starts the program with
; its own SS:SP and CS:IP, DS = ES = PSP and AX as DOS passed it.
;
; The header's SS:SP points above the new copy of this code, so the stack lies above
; everything that is written.
;
; Stream: 16-bit little-endian words of flags (read most significant bit first, the
; next word fetched when the last is used up), interleaved with whole bytes.
;   0 byte              literal
;   10 g [byte] g       match: g=1 repeats the last offset, otherwise the offset is
;                       (g-2)*256+byte; length g+1, one more from offset 500h, one more
;                       again from offset 8000h
;   110 byte            byte 0: end; otherwise offset byte>>1, length 2+(byte&1)
;   111 nnnn            n=0: a zero byte; otherwise one byte from offset n
; g is an interleaved gamma number: start at 1, while a flag reads 1, double and add
; the next flag.
;
; Relocations follow the end mark. A pointer starts one byte before L:0; each entry
; moves it on and patches the word there:
;   b (1..255)          forward b bytes
;   0 w b               forward w paragraphs and b bytes (w non-zero)
;   0 0 0               end of the list

cpu 8086
bits 16
org 0

entry:
        jmp short start
        db 'ZP'
p_move: dw 0            ; paragraphs the compressed data moves up
p_cpar: dw 0            ; paragraphs of compressed data
p_stub: dw 0            ; paragraph, from L, of the moved copy of this code
p_ss:   dw 0            ; the program's own SS, SP, IP, CS (SS and CS relative to L)
p_sp:   dw 0
p_ip:   dw 0
p_cs:   dw 0
v_load: dw 0            ; L, found at run time
v_ax:   dw 0            ; AX as DOS passed it

start:
        mov dx, ds
        add dx, 10h
        push cs
        pop ds
        mov [v_load], dx
        mov [v_ax], ax
        ; Copy this code up to L+STUB; the target may overlap, so copy downwards.
        mov ax, dx
        add ax, [p_stub]
        mov es, ax
        mov si, stub_end - 1
        mov di, si
        mov cx, stub_end
        std
        rep movsb
        cld
        push es
        mov ax, moved
        push ax
        retf

moved:
        ; Move the compressed data up by MOVE paragraphs, top chunk first.
        mov bx, [cs:v_load]
        mov dx, [cs:p_cpar]
.chunk:
        mov ax, 800h
        cmp dx, ax
        jae .big
        mov ax, dx
.big:
        sub dx, ax              ; dx = first paragraph of this chunk
        mov cl, 4
        shl ax, cl
        xchg cx, ax             ; cx = bytes in the chunk
        mov ax, bx
        add ax, dx
        mov ds, ax
        add ax, [cs:p_move]
        mov es, ax
        mov si, cx
        dec si
        mov di, si
        std
        rep movsb
        cld
        test dx, dx
        jnz .chunk

        ; Expand: ds:si input, es:di output, bp flag word, dx:bx last offset as
        ; paragraphs and remainder.
        mov ax, bx
        add ax, [cs:p_move]
        mov ds, ax
        xor si, si
        mov es, bx
        xor di, di
        mov bp, 8000h
        xor dx, dx
        mov bx, 1
next:
        call norm
        call getbit
        jc .t1
        movsb
        jmp short next
.t1:
        call getbit
        jc .t11
        call gamma
        dec cx
        jz .rep
        dec cx                  ; cx = high part of the offset
        mov dl, ch
        xor dh, dh
        mov ah, cl
        lodsb                   ; dx:ax = offset
        call divoff
        call gamma
        inc cx
        cmp dx, 50h
        jb copy
        inc cx
        cmp dx, 800h
        jb copy
        inc cx
        jmp short copy
.rep:
        call gamma
        inc cx
        jmp short copy
.t11:
        call getbit
        jc .nib
        lodsb
        shr al, 1
        jz done
        mov cx, 2
        adc cx, 0
        jmp short small
.nib:
        mov ax, 1
.nbit:
        call getbit
        adc al, al
        cmp al, 10h
        jb .nbit
        and al, 0Fh
        jnz .one
        stosb
        jmp short next
.one:
        mov cx, 1
small:
        xor dx, dx
        cbw
        call divoff
copy:
        ; Source = es:di - offset, kept with an offset below 16.
        push ds
        push si
        mov ax, es
        sub ax, dx
        mov si, di
        sub si, bx
        jnc .src
        add si, 10h
        dec ax
.src:
        mov ds, ax
        rep movsb
        pop si
        pop ds
        jmp short next

done:
        ; Relocations.
        mov bx, [cs:v_load]
        mov ax, bx
        dec ax
        mov es, ax
        mov di, 0Fh
.entry:
        call norm
        lodsb
        mov ah, 0
        test al, al
        jnz .fwd
        lodsw
        test ax, ax
        jz .go
        mov cx, es
        add ax, cx
        mov es, ax
        lodsb
        mov ah, 0
.fwd:
        add di, ax
        add [es:di], bx
        jmp short .entry

.go:
        mov ax, bx
        add [cs:p_cs], ax
        add ax, [cs:p_ss]
        sub bx, 10h
        cli
        mov ss, ax
        mov sp, [cs:p_sp]
        sti
        mov ds, bx
        mov es, bx
        mov ax, [cs:v_ax]
        jmp far [cs:p_ip]

; dx:ax = offset -> dx = its paragraphs, bx = the remainder
divoff:
        mov bx, 10h
        div bx
        xchg ax, dx
        xchg ax, bx
        ret

; Next flag into CF.
getbit:
        add bp, bp
        jnz .have
        mov bp, [si]
        inc si
        inc si
        adc bp, bp
.have:
        ret

; Gamma number into cx.
gamma:
        mov cx, 1
.more:
        call getbit
        jnc .end
        call getbit
        adc cx, cx
        jmp short .more
.end:
        ret

; Bring es:di and ds:si to offsets below 16.
norm:
        mov ax, di
        mov cl, 4
        shr ax, cl
        mov cx, es
        add ax, cx
        mov es, ax
        and di, 0Fh
        mov ax, si
        mov cl, 4
        shr ax, cl
        mov cx, ds
        add ax, cx
        mov ds, ax
        and si, 0Fh
        ret

stub_end:
