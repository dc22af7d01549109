; CALC.EXE: a number cruncher. Prints the primes below 30000 (counted with a sieve
; kept in memory past the end of the file), Fibonacci numbers, powers, square roots
; and greatest common divisors, then exits with code 3. The arithmetic lives in a
; second code segment reached by far calls through relocated segment words.
%include "mz.inc"
%include "dosio.inc"
cpu 8086
SIEVE equ 30000
MZ_BEGIN

MZ_SEGMENT code
start:
        SEGOF ax, data
        mov ds, ax
        mov si, title
        call out_text

        ; primes with a sieve in the memory after the image
        SEGOF_BSS ax
        mov es, ax
        db 9Ah
        dw sieve
        DWSEG math
        mov si, t_primes
        call out_text
        call out_dec
        call out_crlf
        mov si, t_last
        call out_text
        mov di, SIEVE - 1
        mov cx, 12
.last:  cmp byte [es:di], 0
        jne .skip
        mov ax, di
        call out_dec
        mov al, ' '
        call out_char
        dec cx
        jz .lastdone
.skip:  dec di
        jmp .last
.lastdone:
        call out_crlf

        ; Fibonacci numbers below 65536
        mov si, t_fib
        call out_text
        xor ax, ax
        mov bx, 1
.fib:   call out_dec
        push ax
        mov al, ' '
        call out_char
        pop ax
        add ax, bx
        jc .fibdone
        xchg ax, bx
        jmp .fib
.fibdone:
        call out_crlf

        ; powers of 3 and integer square roots
        mov si, t_pow
        call out_text
        mov ax, 1
.pow:   call out_dec
        push ax
        mov al, ' '
        call out_char
        pop ax
        mov dx, 3
        mul dx
        test dx, dx
        jz .pow
        call out_crlf
        mov si, t_sqrt
        call out_text
        mov cx, 1
.sq:    mov ax, cx
        mov bx, cx
        mov dx, 1000
        mul dx
        db 9Ah
        dw isqrt
        DWSEG math
        call out_dec
        mov al, ' '
        call out_char
        inc cx
        cmp cx, 21
        jb .sq
        call out_crlf

        ; a table of gcd(a, b)
        mov si, t_gcd
        call out_text
        mov cx, 12
.row:   mov bx, 12
.col:   mov ax, cx
        push bx
        mov dx, 36
        mul dx
        xchg ax, bx
        mov dx, 24
        mul dx
        db 9Ah
        dw gcd
        DWSEG math
        pop bx
        call out_dec
        mov al, 9
        call out_char
        dec bx
        jnz .col
        call out_crlf
        loop .row
        mov si, t_done
        call out_text
        EXIT 3

        DOSIO_PROCS

MZ_SEGMENT math
; es:0..SIEVE-1 = 1 for composites; ax = count of primes
sieve:  push cx
        push di
        xor di, di
        mov cx, SIEVE
        xor al, al
        rep stosb
        mov byte [es:0], 1
        mov byte [es:1], 1
        mov bx, 2
.outer: mov ax, bx
        mul bx
        jc .count
        cmp ax, SIEVE
        jae .count
        cmp byte [es:bx], 0
        jne .nextb
        mov di, ax
.mark:  mov byte [es:di], 1
        add di, bx
        jc .nextb
        cmp di, SIEVE
        jb .mark
.nextb: inc bx
        jmp .outer
.count: xor ax, ax
        xor di, di
.cnt:   cmp byte [es:di], 0
        jne .c1
        inc ax
.c1:    inc di
        cmp di, SIEVE
        jb .cnt
        pop di
        pop cx
        retf

; dx:ax -> ax = floor(sqrt(dx:ax)), by bisection
isqrt:  push bx
        push cx
        push si
        push di
        mov si, ax
        mov di, dx
        xor bx, bx              ; low
        mov cx, 0FFFFh          ; high
.bis:   cmp bx, cx
        jae .done
        mov ax, bx
        add ax, cx
        rcr ax, 1
        inc ax                  ; mid = (low + high + 1) / 2
        jnz .midok
        dec ax
.midok: push ax
        mul ax
        cmp dx, di
        ja .high
        jb .low
        cmp ax, si
        ja .high
.low:   pop bx
        jmp .bis
.high:  pop cx
        dec cx
        jmp .bis
.done:  mov ax, bx
        pop di
        pop si
        pop cx
        pop bx
        retf

; gcd(ax, bx) -> ax
gcd:    push bx
        push dx
.g:     test bx, bx
        jz .gd
        xor dx, dx
        div bx
        mov ax, bx
        mov bx, dx
        jmp .g
.gd:    pop dx
        pop bx
        retf

MZ_SEGMENT data
title:    db 'CALC 1.4 - primes, sequences and tables', 13, 10, 13, 10, 0
t_primes: db 'Primes below 30000: ', 0
t_last:   db 'The largest of them: ', 0
t_fib:    db 'Fibonacci numbers: ', 0
t_pow:    db 'Powers of three: ', 0
t_sqrt:   db 'Square roots of 1000 n, n = 1..20: ', 0
t_gcd:    db 'Greatest common divisors of 36 a and 24 b, a and b = 12..1:', 13, 10, 0
t_done:   db 13, 10, 'All calculations done.', 13, 10, 0

MZ_END code, start, SIEVE, 1024
