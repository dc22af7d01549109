; LEDGER.EXE: writes a year of bookkeeping entries into LEDGER.TXT (one line each:
; entry number, date, account, description and amount), prints a summary per account
; and the chart of accounts on standard output and exits with code 7.
%include "mz.inc"
%include "dosio.inc"
cpu 8086
ENTRIES equ 240
ACCOUNTS equ 8
MZ_BEGIN

MZ_SEGMENT code
start:
        SEGOF ax, data
        mov ds, ax
        SEGOF ax, names
        mov es, ax
        mov si, title
        call out_text
        mov dx, filename
        call out_create
        jnc .opened
        mov si, t_nofile
        call out_text
        EXIT 1
.opened:
        mov si, heading
        call out_text
        mov word [seed], 1987
        xor cx, cx
.entry: inc cx
        ; entry number and date
        mov ax, cx
        call out_dec
        mov al, 9
        call out_char
        mov ax, cx
        dec ax
        xor dx, dx
        mov bx, 20
        div bx                  ; ax = month - 1, dx = day - 1
        inc ax
        inc dx
        push ax
        mov ax, dx
        call out_dec
        mov al, '.'
        call out_char
        pop ax
        call out_dec
        mov si, t_year
        call out_text
        ; account and its description, from the name tables in their own segment
        call random
        xor dx, dx
        mov bx, ACCOUNTS
        div bx
        mov bx, dx              ; bx = account
        mov ax, bx
        add al, 'A'
        call out_char
        mov al, 9
        call out_char
        push ds
        push es
        pop ds
        mov si, bx
        shl si, 1
        mov si, [account_names + si]
        call out_text
        pop ds
        mov al, 9
        call out_char
        ; amount 1..5000, added to its account
        call random
        xor dx, dx
        push bx
        mov bx, 5000
        div bx
        pop bx
        mov ax, dx
        inc ax
        shl bx, 1
        add [totals + bx], ax
        adc word [totals_hi + bx], 0
        inc word [counts + bx]
        call out_dec
        call out_crlf
        cmp cx, ENTRIES
        jb .entry
        call out_close

        ; summary on standard output
        mov si, t_summary
        call out_text
        xor bx, bx
.acct:  mov al, bl
        shr al, 1
        add al, 'A'
        call out_char
        mov al, ' '
        call out_char
        mov ax, [counts + bx]
        call out_dec
        mov si, t_entries
        call out_text
        mov ax, [totals_hi + bx]
        call out_hex
        mov ax, [totals + bx]
        call out_hex
        call out_crlf
        add bx, 2
        cmp bx, 2 * ACCOUNTS
        jb .acct
        mov si, t_written
        call out_text
        mov si, t_chart
        call out_text
        EXIT 7

; the next number of a linear congruential sequence, bytes swapped, in ax
random: mov ax, [seed]
        push dx
        mov dx, 25173
        mul dx
        add ax, 13849
        mov [seed], ax
        xchg al, ah             ; the high bits vary the most
        pop dx
        ret

        DOSIO_PROCS

MZ_SEGMENT names
account_names: dw n0, n1, n2, n3, n4, n5, n6, n7
n0: db 'Office supplies: paper, toner and pens', 0
n1: db 'Rent for the shop and the store room', 0
n2: db 'Wages paid to the staff', 0
n3: db 'Electricity, water and heating', 0
n4: db 'Sales of computers and printers', 0
n5: db 'Sales of software and manuals', 0
n6: db 'Repairs and service contracts', 0
n7: db 'Travel to customers and trade fairs', 0

MZ_SEGMENT data
title:     db 'LEDGER 3.0 - bookkeeping for small shops', 13, 10, 0
filename:  db 'LEDGER.TXT', 0
t_nofile:  db 'Cannot create LEDGER.TXT', 13, 10, 0
heading:   db 'No.', 9, 'Date', 9, 9, 'Acct', 9, 'Description', 9, 'Amount', 13, 10, 0
t_year:    db '.1994', 9, 0
t_summary: db 'Account summary (entries, total in hexadecimal):', 13, 10, 0
t_entries: db ' entries, total ', 0
t_written: db 'The ledger was written to LEDGER.TXT.', 13, 10, 0
t_chart:   db 13, 10, 'CHART OF ACCOUNTS', 13, 10
           db '  A  Office supplies   paper, toner, pens, folders and stamps', 13, 10
           db '  B  Rent              the shop, the store room and the car park', 13, 10
           db '  C  Wages             salaries, holiday pay and social charges', 13, 10
           db '  D  Utilities         electricity, water, heating and telephone', 13, 10
           db '  E  Hardware sales    computers, printers, monitors and cables', 13, 10
           db '  F  Software sales    programs, games, manuals and updates', 13, 10
           db '  G  Service           repairs, service contracts and set-up visits', 13, 10
           db '  H  Travel            visits to customers and to trade fairs', 13, 10
           db 13, 10, 'Accounts A to D and H are expenses, E to G are income. Every entry', 13, 10
           db 'carries its number, its date, its account, a description and an', 13, 10
           db 'amount in whole units; the totals above are sums of the amounts.', 13, 10
           db 'LEDGER.TXT can be read into a spreadsheet: its columns are separated', 13, 10
           db 'by tabs and its first line names them.', 13, 10, 0
seed:      dw 0
totals:    times ACCOUNTS dw 0
totals_hi: times ACCOUNTS dw 0
counts:    times ACCOUNTS dw 0

MZ_END code, start, 0, 1024
