; ---------------------------------------------------------------- compact range decoder
; The decoder of the compact range-coded stream, included by stub.asm (-DCOMPACT) where
; the other decoders are. It runs with ds = L, es = L + MOVE (the input) and ends where
; the relocation code starts.
;
; Compact range-coded stream: the range code of the other range-coded stream (a 16-bit
; range R kept as R - 1, code C, probabilities p of a 0 in 16 bits, each moved
; 2^-kCompactAdaptShift of the way to the bit seen), C starting with the first two bytes.
; Every bit has a context (the kCompactCtx numbers of layout.h); s is 1 after a match
; or a repeat, 0 at the start and after a literal.
;   [Flag + s] = 0: a literal, an 8-bit tree [Lit + 256 * (prev >> kCompactLitShift) +
;       node], prev the byte before it (0 at the start)
;   [Flag + s] = 1, [Flag + 2 + s] = 1: the last offset again, length gamma [Gr]
;   [Flag + s] = 1, [Flag + 2 + s] = 0: offset - 1 = (gamma [Go] - 1) * 256 + an 8-bit
;       tree [OffLo + node]; offset 10000h ends the stream; length gamma [Gl] + 1, one
;       more from kCompactLongOffset
;   gamma over [base]: v = 1; while the bit [base + 2i] is 1, v = 2v + the bit
;   [base + 2i + 1] (i counting from 0). Trees read their bits from the top, node = 1,
;   then 2 * node + bit, until node 256.
; Registers while decoding: ds:si the input, es:di the output, ss this segment (the
; probabilities and the variables above the code), bp the range less one, bx the
; address of a probability (of a tree's node 0).
c_probs equ stub_end
; Above the probabilities (layout.h checks that they take 6 bytes less than kCompactWork):
c_code  equ c_probs + kCompactWork - 6
c_prev  equ c_code + 2          ; the last byte written
c_rep   equ c_code + 4          ; the last offset
C_FLAG  equ c_probs + 2 * kCompactCtxFlag

        push ds
        push es
        push cs
        pop es
        mov di, c_probs
        ; The probabilities, then the code word and the previous byte (0).
        mov cx, kCompactContexts + 2
        mov ax, 8000h
        rep stosw
        pop ds
        pop es
        xor si, si
        xor di, di
        lodsw
        xchg al, ah
        mov [ss:c_code], ax
        mov bp, 0FFFFh
        mov cl, kCompactAdaptShift
c_literal_done:
        mov bx, C_FLAG
c_step:
        ; A step writes at most kMaxMatch bytes and reads far fewer than 100h: the
        ; output offset is brought below 10h whenever it passes 0FFh, si with it.
        test di, 0FF00h
        jz .go
        mov ax, di
        shr ax, cl
        mov dx, es
        add dx, ax
        mov es, dx
        and di, 0Fh
        mov ax, si
        shr ax, cl
        mov dx, ds
        add dx, ax
        mov ds, dx
        and si, 0Fh
.go:
        call c_bit
        jc .copy
        mov al, [ss:c_prev]
        and ax, (0FFh << kCompactLitShift) & 0FFh
        mov cl, 9 - kCompactLitShift
        shl ax, cl
        add ax, c_probs + 2 * kCompactCtxLit
        xchg ax, bx
        call c_tree
        stosb
        mov [ss:c_prev], al
        jmp short c_literal_done
.copy:
        add bx, 4               ; the flag's partner: the last offset again or a new one
        call c_bit
        jc .rep
        mov bx, c_probs + 2 * kCompactCtxGo
        call c_gamma
        dec cx
        mov ch, cl
        push cx
        mov bx, c_probs + 2 * kCompactCtxOffLo
        call c_tree
        pop cx
        mov cl, al
        inc cx
        jz c_done
        mov [ss:c_rep], cx
        mov bx, c_probs + 2 * kCompactCtxGl
        call c_gamma
        inc cx
        cmp word [ss:c_rep], kCompactLongOffset
        cmc
        adc cx, 0
        jmp short .from_rep
.rep:
        mov bx, c_probs + 2 * kCompactCtxGr
        call c_gamma
.from_rep:
        ; The source is es:di less the last offset: in es when di is not below it,
        ; otherwise p paragraphs below, p = (offset - di) / 16 rounded up.
        push ds
        push si
        mov ax, [ss:c_rep]
        mov si, di
        mov dx, es
        sub si, ax
        jae .from
        push cx
        mov cl, 4
        neg si
        dec si
        shr si, cl
        inc si
        sub dx, si
        shl si, cl
        add si, di
        sub si, ax
        pop cx
.from:
        mov ds, dx
        rep movsb
        pop si
        pop ds
        mov al, [es:di - 1]
        mov [ss:c_prev], al
        mov cl, kCompactAdaptShift
        mov bx, C_FLAG + 2
        jmp c_step

; One decision with the probability at [ss:bx] into CF; cl = kCompactAdaptShift.
; Changes ax and dx.
c_bit:
        mov ax, bp
        mul word [ss:bx]        ; dx = the 0's share less one
        mov ax, [ss:bx]
        cmp [ss:c_code], dx
        jbe .zero
        not dx
        add [ss:c_code], dx
        add bp, dx
        shr ax, cl
        sub [ss:bx], ax
        test bp, 0FF00h
        jnz .one
        call c_renorm
.one:
        stc
        ret
.zero:
        mov bp, dx
        neg ax
        shr ax, cl
        add [ss:bx], ax
        test bp, 0FF00h         ; CF = 0, and so after c_renorm
        jz c_renorm
        ret

; While the range is below 256: range and code up a byte. Changes ax; CF = 0.
c_renorm:
        mov ax, bp
        mov ah, al
        mov al, 0FFh
        xchg ax, bp
        mov ah, [ss:c_code]
        lodsb
        mov [ss:c_code], ax
        test bp, 0FF00h
        jz c_renorm
        ret

; An 8-bit tree over the probabilities from [ss:bx]: al = the byte; cl =
; kCompactAdaptShift after it. Its decisions are inline, over [bx + di], di = node * 2.
c_tree:
        push di
        mov di, 2
        mov cl, kCompactAdaptShift
.bit:
        mov ax, bp
        mul word [ss:bx + di]
        mov ax, [ss:bx + di]
        cmp [ss:c_code], dx
        jbe .zero
        not dx
        add [ss:c_code], dx
        add bp, dx
        shr ax, cl
        sub [ss:bx + di], ax
        inc di
        jmp short .next
.zero:
        mov bp, dx
        neg ax
        shr ax, cl
        add [ss:bx + di], ax
.next:
        add di, di
        test bp, 0FF00h
        jnz .have
        call c_renorm
.have:
        cmp di, 200h
        jb .bit
        xchg ax, di
        shr ax, 1
        pop di
        ret

; A gamma number over the probabilities from [ss:bx]: cx = the number; changes bx.
c_gamma:
        push di
        mov cl, kCompactAdaptShift
        mov di, 1
.more:
        call c_bit
        jnc .end
        inc bx
        inc bx
        call c_bit
        adc di, di
        inc bx
        inc bx
        jmp short .more
.end:
        mov cx, di
        pop di
        ret

; The output's normalisation above shifts by cl = kCompactAdaptShift as well.
        times -(kCompactAdaptShift != 4) db 0

c_done:
