; SORTER.EXE: fills 8000 words past the end of the file with pseudo-random numbers,
; sorts them with a shell sort, writes them to SORTED.TXT, prints the smallest,
; the largest and a checksum, then notes on the method, and exits with code 5.
%include "mz.inc"
%include "dosio.inc"
cpu 8086
COUNT equ 8000
MZ_BEGIN

MZ_SEGMENT code
start:
        SEGOF ax, data
        mov ds, ax
        SEGOF_BSS ax
        mov es, ax
        mov si, title
        call out_text
        ; fill
        xor di, di
        mov cx, COUNT
        mov ax, 4321
.fill:  mov dx, 31421
        mul dx
        add ax, 6927
        stosw
        loop .fill
        ; shell sort with the gaps in the table
        mov si, gaps
.gap:   lodsw
        test ax, ax
        jz .sorted
        push si
        mov bp, ax              ; gap in words
        shl bp, 1               ; gap in bytes
        mov si, bp              ; i = gap
.i:     cmp si, COUNT * 2
        jae .gapdone
        mov ax, [es:si]         ; value to insert
        mov di, si
.j:     cmp di, bp
        jb .put
        mov bx, di
        sub bx, bp
        mov dx, [es:bx]
        cmp dx, ax
        jbe .put
        mov [es:di], dx
        mov di, bx
        jmp .j
.put:   mov [es:di], ax
        add si, 2
        jmp .i
.gapdone:
        pop si
        jmp .gap
.sorted:
        ; check the order and make a checksum
        xor bx, bx
        xor dx, dx
        mov si, 2
.chk:   mov ax, [es:si - 2]
        add dx, ax
        rol dx, 1
        cmp ax, [es:si]
        jbe .inorder
        inc bx
.inorder:
        add si, 2
        cmp si, COUNT * 2
        jb .chk
        push dx
        mov si, t_order
        call out_text
        mov ax, bx
        call out_dec
        call out_crlf
        mov si, t_min
        call out_text
        mov ax, [es:0]
        call out_dec
        call out_crlf
        mov si, t_max
        call out_text
        mov ax, [es:COUNT * 2 - 2]
        call out_dec
        call out_crlf
        mov si, t_sum
        call out_text
        pop ax
        call out_hex
        call out_crlf
        ; all of them into the file, eight a line
        mov dx, filename
        call out_create
        jc .nofile
        xor si, si
        mov cx, COUNT
.w:     mov ax, [es:si]
        call out_dec
        add si, 2
        mov ax, si
        and ax, 15
        jnz .tab
        call out_crlf
        jmp .wnext
.tab:   mov al, 9
        call out_char
.wnext: loop .w
        call out_close
        mov si, t_written
        call out_text
        mov si, notes
        call out_text
        EXIT 5
.nofile:
        mov si, t_nofile
        call out_text
        EXIT 1

        DOSIO_PROCS

MZ_SEGMENT data
title:     db 'SORTER 1.2 - sorts 8000 numbers', 13, 10, 0
gaps:      dw 3280, 1093, 364, 121, 40, 13, 4, 1, 0
t_order:   db 'Pairs out of order: ', 0
t_min:     db 'Smallest: ', 0
t_max:     db 'Largest: ', 0
t_sum:     db 'Checksum: ', 0
filename:  db 'SORTED.TXT', 0
t_written: db 'The sorted numbers are in SORTED.TXT.', 13, 10, 0
t_nofile:  db 'Cannot create SORTED.TXT', 13, 10, 0
notes:     db 13, 10, 'ABOUT THE SORT', 13, 10
           db '  The numbers come from a linear congruential generator started at', 13, 10
           db '  4321, so every run sorts the same 8000 numbers. They are kept in', 13, 10
           db '  the memory after the program, 16000 bytes that the file itself', 13, 10
           db '  does not hold.', 13, 10
           db '  Shell sort compares numbers that lie a gap apart and moves the', 13, 10
           db '  larger one up, as an insertion sort would; the gaps shrink from', 13, 10
           db '  3280 through 1093, 364, 121, 40, 13 and 4 down to 1, and the last', 13, 10
           db '  pass, with gap 1, is a plain insertion sort over numbers that are', 13, 10
           db '  nearly in order already.', 13, 10
           db '  After sorting, every neighbouring pair is compared once more; the', 13, 10
           db '  count of pairs out of order must be zero. The checksum adds and', 13, 10
           db '  rotates every number, so any change in the order or in a value', 13, 10
           db '  shows up in it.', 13, 10
           db '  SORTED.TXT holds all the numbers, eight to a line, separated by', 13, 10
           db '  tabs, ready for a spreadsheet or for another program to read.', 13, 10, 0


MZ_END code, start, COUNT * 2, 2048
