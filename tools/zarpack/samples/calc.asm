; CALC.EXE: a number cruncher. Prints the primes below 30000 (counted with a sieve
; kept in memory past the end of the file), Fibonacci numbers, powers, square roots
; and greatest common divisors, checks a stored table of small primes against the
; sieve, prints notes on the methods, then exits with code 3. The arithmetic lives in a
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
        ; the stored table of small primes against the sieve
        mov si, t_table
        call out_text
        mov bx, small_primes
        xor dx, dx
.tp:    mov di, [bx]
        test di, di
        jz .tpdone
        cmp byte [es:di], 0
        je .tpok
        inc dx
.tpok:  add bx, 2
        jmp .tp
.tpdone:
        mov ax, dx
        call out_dec
        call out_crlf
        mov si, notes
        call out_text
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
t_table:  db 'Stored primes below 2000 that the sieve calls composite: ', 0
notes:    db 13, 10, 'HOW THE NUMBERS ARE FOUND', 13, 10
          db '  Primes: the sieve of Eratosthenes marks every multiple of each prime', 13, 10
          db '  from its square upwards, in a table of 30000 bytes that lies in the', 13, 10
          db '  memory after the program; the unmarked numbers are the primes.', 13, 10
          db '  Fibonacci numbers: each is the sum of the two before it, printed', 13, 10
          db '  until the sum no longer fits in sixteen bits.', 13, 10
          db '  Powers of three: multiplied until the product no longer fits.', 13, 10
          db '  Square roots: found by bisection between 0 and 65535, with the', 13, 10
          db '  square compared against the 32-bit number.', 13, 10
          db '  Greatest common divisors: Euclid', 39, 's algorithm, dividing the larger', 13, 10
          db '  number by the smaller and keeping the remainder until it is zero.', 13, 10
          db '  The table of small primes is stored in the program and checked', 13, 10
          db '  against the sieve, so a fault in either shows up as a number above', 13, 10
          db '  zero in the line before these notes.', 13, 10, 0
small_primes:
        dw 2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37
        dw 41, 43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89
        dw 97, 101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151
        dw 157, 163, 167, 173, 179, 181, 191, 193, 197, 199, 211, 223
        dw 227, 229, 233, 239, 241, 251, 257, 263, 269, 271, 277, 281
        dw 283, 293, 307, 311, 313, 317, 331, 337, 347, 349, 353, 359
        dw 367, 373, 379, 383, 389, 397, 401, 409, 419, 421, 431, 433
        dw 439, 443, 449, 457, 461, 463, 467, 479, 487, 491, 499, 503
        dw 509, 521, 523, 541, 547, 557, 563, 569, 571, 577, 587, 593
        dw 599, 601, 607, 613, 617, 619, 631, 641, 643, 647, 653, 659
        dw 661, 673, 677, 683, 691, 701, 709, 719, 727, 733, 739, 743
        dw 751, 757, 761, 769, 773, 787, 797, 809, 811, 821, 823, 827
        dw 829, 839, 853, 857, 859, 863, 877, 881, 883, 887, 907, 911
        dw 919, 929, 937, 941, 947, 953, 967, 971, 977, 983, 991, 997
        dw 1009, 1013, 1019, 1021, 1031, 1033, 1039, 1049, 1051, 1061, 1063, 1069
        dw 1087, 1091, 1093, 1097, 1103, 1109, 1117, 1123, 1129, 1151, 1153, 1163
        dw 1171, 1181, 1187, 1193, 1201, 1213, 1217, 1223, 1229, 1231, 1237, 1249
        dw 1259, 1277, 1279, 1283, 1289, 1291, 1297, 1301, 1303, 1307, 1319, 1321
        dw 1327, 1361, 1367, 1373, 1381, 1399, 1409, 1423, 1427, 1429, 1433, 1439
        dw 1447, 1451, 1453, 1459, 1471, 1481, 1483, 1487, 1489, 1493, 1499, 1511
        dw 1523, 1531, 1543, 1549, 1553, 1559, 1567, 1571, 1579, 1583, 1597, 1601
        dw 1607, 1609, 1613, 1619, 1621, 1627, 1637, 1657, 1663, 1667, 1669, 1693
        dw 1697, 1699, 1709, 1721, 1723, 1733, 1741, 1747, 1753, 1759, 1777, 1783
        dw 1787, 1789, 1801, 1811, 1823, 1831, 1847, 1861, 1867, 1871, 1873, 1877
        dw 1879, 1889, 1901, 1907, 1913, 1931, 1933, 1949, 1951, 1973, 1979, 1987
        dw 1993, 1997, 1999
        dw 0


MZ_END code, start, SIEVE, 1024
