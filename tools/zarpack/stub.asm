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
; Stream: an adaptive binary range code (32-bit range and code, probabilities of a 0
; in 16 bits, moved 1/16 of the way to the bit seen; a byte shifted in whenever the
; range drops below 2^24; five bytes to start). Every bit below has a context of its
; own; numbers in brackets are context numbers.
;   F0 [0] = 0: literal, an 8-bit tree [116 + node]
;   F0 = 1, F1 [1] = 0: match. g = gamma [20..51]; g = 1 repeats the last offset with
;       length gamma [84..115] + 1; otherwise offset = (g-2)*256 + an 8-bit tree
;       [372 + node], length gamma [52..83] + 1, one more from offset 500h, one more
;       again from offset 8000h
;   F0 = F1 = 1, F2 [2] = 0: an 8-bit tree [628 + node]: 0 ends the stream; otherwise
;       offset byte>>1, length 2 + (byte & 1)
;   F0 = F1 = F2 = 1: a 4-bit tree [3 + node]: 0 is a zero byte; otherwise one byte
;       from that offset
; gamma: start at 1; while the bit [base + 2i] is 1, double and add the bit
; [base + 2i + 1]. Trees read their bits from the top, node = 1, then 2*node + bit.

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
in_seg: dw 0            ; input segment; si is its offset
range_lo: dw 0FFFFh
range_hi: dw 0FFFFh
code_lo: dw 0
code_hi: dw 0
rep_p:  dw 0            ; last offset: paragraphs
rep_r:  dw 1            ;              and remainder

CONTEXTS equ 884
F0      equ probs + 2 * 0
F1      equ probs + 2 * 1
F2      equ probs + 2 * 2
NIB     equ probs + 2 * 3
GX      equ probs + 2 * 20
GL      equ probs + 2 * 52
GR      equ probs + 2 * 84
LIT     equ probs + 2 * 116
OFFLO   equ probs + 2 * 372
CSHORT  equ probs + 2 * 628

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

        ; Expand into es:di from in_seg:si. ds is this segment from here on.
        push cs
        pop ds
        push cs
        pop es
        mov di, probs
        mov cx, CONTEXTS
        mov ax, 8000h
        rep stosw
        mov ax, bx
        add ax, [p_move]
        mov [in_seg], ax
        xor si, si
        mov es, bx
        xor di, di
        mov cl, 5
.init:  call shift_code
        loop .init
next:
        call norm
        mov bx, F0
        call rcbit
        jc .t1
        mov bx, LIT
        call tree8
        stosb
        jmp next
.t1:
        mov bx, F1
        call rcbit
        jc .t11
        mov bx, GX
        call gamma
        dec cx
        jz .rep
        dec cx                  ; cx = high part of the offset
        push cx
        mov bx, OFFLO
        call tree8
        pop cx
        mov dl, ch
        xor dh, dh
        mov ah, cl              ; dx:ax = offset
        call setoff
        mov bx, GL
        call gamma
        inc cx
        cmp word [rep_p], 50h
        jb copy
        inc cx
        cmp word [rep_p], 800h
        jb copy
        inc cx
        jmp short copy
.rep:
        mov bx, GR
        call gamma
        inc cx
        jmp short copy
.t11:
        mov bx, F2
        call rcbit
        jc .nib
        mov bx, CSHORT
        call tree8
        shr al, 1
        jz done
        mov cx, 2
        adc cx, 0
        jmp short small
.nib:
        mov bx, NIB
        mov cx, 4
        call tree
        and al, 0Fh
        jnz .one
        stosb
        jmp next
.one:
        mov cx, 1
small:
        xor dx, dx
        cbw
        call setoff
copy:
        ; Source = es:di - offset, kept with an offset below 16.
        push si
        mov ax, es
        sub ax, [rep_p]
        mov si, di
        sub si, [rep_r]
        jnc .src
        add si, 10h
        dec ax
.src:
        push ds
        mov ds, ax
        rep movsb
        pop ds
        pop si
        jmp next

done:
        ; Relocations follow the stream.
        mov bx, [v_load]
        mov ax, bx
        dec ax
        mov es, ax
        mov di, 0Fh
.entry:
        call norm
        call getbyte
        mov ah, 0
        test al, al
        jnz .fwd
        call getbyte
        mov dl, al
        call getbyte
        mov ah, al
        mov al, dl
        test ax, ax
        jz .go
        mov cx, es
        add ax, cx
        mov es, ax
        call getbyte
        mov ah, 0
.fwd:
        add di, ax
        add [es:di], bx
        jmp short .entry

.go:
        ; Everything is read from this segment before the program's stack is in use,
        ; and nothing can interrupt until the jump.
        mov cx, bx
        add cx, [p_cs]
        mov dx, [p_ip]
        mov ax, bx
        add ax, [p_ss]
        sub bx, 10h
        cli
        mov ss, ax
        mov sp, [p_sp]
        push cx
        push dx
        mov ax, [v_ax]
        mov ds, bx
        mov es, bx
        sti
        retf

; dx:ax = offset -> the last offset, as paragraphs and remainder
setoff:
        mov bx, 10h
        div bx
        mov [rep_p], ax
        mov [rep_r], dx
        ret

; One bit with the probability at [bx] into CF; keeps bx, cx, di.
rcbit:
        push cx
        mov ax, [range_hi]
        mul word [bx]           ; dx:ax = bound
        cmp [code_hi], dx
        jne .cmp
        cmp [code_lo], ax
.cmp:
        jae .one
        mov [range_lo], ax
        mov [range_hi], dx
        xor ax, ax
        sub ax, [bx]
        mov cl, 4
        shr ax, cl
        add [bx], ax
        clc
        jmp short .norm
.one:
        sub [code_lo], ax
        sbb [code_hi], dx
        sub [range_lo], ax
        sbb [range_hi], dx
        mov ax, [bx]
        mov cl, 4
        shr ax, cl
        sub [bx], ax
        stc
.norm:
        pushf
.more:
        cmp byte [range_hi + 1], 0
        jne .done
        mov ax, [range_lo + 1]
        mov [range_hi], ax
        mov ah, [range_lo]
        mov al, 0
        mov [range_lo], ax
        call shift_code
        jmp short .more
.done:
        popf
        pop cx
        ret

; code = code << 8 | the next input byte
shift_code:
        mov ax, [code_lo + 1]
        mov [code_hi], ax
        mov ah, [code_lo]
        call getbyte
        mov [code_lo], ax
        ret

; The next input byte into al.
getbyte:
        push ds
        mov ds, [cs:in_seg]
        lodsb
        pop ds
        ret

; A tree of cx bits over the probabilities at [bx + 2*node]; value in al
tree8:
        mov cx, 8
tree:
        push bp
        mov bp, 1
.bit:
        push bx
        add bx, bp
        add bx, bp
        call rcbit
        pop bx
        adc bp, bp
        loop .bit
        mov ax, bp
        pop bp
        ret

; A gamma number over the probabilities from [bx]; value in cx
gamma:
        mov cx, 1
.more:
        call rcbit
        jnc .end
        inc bx
        inc bx
        call rcbit
        adc cx, cx
        inc bx
        inc bx
        jmp short .more
.end:
        ret

; Bring es:di and in_seg:si to offsets below 16.
norm:
        mov cl, 4
        mov ax, di
        shr ax, cl
        mov dx, es
        add ax, dx
        mov es, ax
        and di, 0Fh
        mov ax, si
        shr ax, cl
        add [in_seg], ax
        and si, 0Fh
        ret

        align 2, db 0
stub_end:
; The probabilities follow the code in memory; they are not part of the file.
probs   equ stub_end
