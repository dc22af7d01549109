; ATLAS.EXE: a gazetteer with its tables, some 70 KB in six segments. It checks its
; own data when run: it rebuilds the CRC-32 table and compares it with the stored one,
; checks every entry of a table of squares and a zeroed work area, runs 400 small
; routines through a table of near pointers, prints the CRC-32 of its gazetteer text
; and a few places from it, and exits with code 12. Segments are reached through a
; table of far pointers whose segment words are relocated.
%include "mz.inc"
%include "dosio.inc"
cpu 8086
PLACES equ 500
FUNCS equ 400
SQUARES equ 8192
ZEROS equ 6144
MZ_BEGIN

MZ_SEGMENT code
start:
        SEGOF ax, data
        mov ds, ax
        mov si, title
        call out_text

        ; 1. the CRC-32 table, rebuilt in memory past the end of the image
        SEGOF_BSS ax
        mov es, ax
        xor di, di
        xor bx, bx
.tn:    mov ax, bx
        xor dx, dx
        mov cx, 8
.tbit:  shr dx, 1
        rcr ax, 1
        jnc .tnx
        xor ax, 8320h
        xor dx, 0EDB8h
.tnx:   loop .tbit
        stosw
        xchg ax, dx
        stosw
        inc bx
        cmp bx, 256
        jb .tn
        push ds
        lds si, [far_crc]
        xor di, di
        mov cx, 512
        repe cmpsw
        pop ds
        mov si, t_crc_ok
        je .crcok
        mov si, t_crc_bad
.crcok: call out_text

        ; 2. CRC-32 of the gazetteer text, with the rebuilt table
        push ds
        lds si, [far_places]
        mov cx, [cs:places_len]
        mov ax, 0FFFFh
        mov dx, ax
.cbyte: xor al, [si]
        inc si
        mov bl, al
        xor bh, bh
        shl bx, 1
        shl bx, 1
        mov al, ah              ; dx:ax >> 8
        mov ah, dl
        mov dl, dh
        xor dh, dh
        xor ax, [es:bx]
        xor dx, [es:bx + 2]
        loop .cbyte
        pop ds
        not ax
        not dx
        mov si, t_text_crc
        call out_text
        xchg ax, dx
        call out_hex
        xchg ax, dx
        call out_hex
        call out_crlf

        ; 3. the table of squares
        push ds
        lds si, [far_squares]
        xor bx, bx
        xor cx, cx
.sq:    mov ax, cx
        mul ax
        cmp ax, [si]
        je .sqok
        inc bx
.sqok:  inc si
        inc si
        inc cx
        cmp cx, SQUARES
        jb .sq
        pop ds
        mov si, t_squares
        call out_text
        mov ax, bx
        call out_dec
        call out_crlf

        ; 4. the zeroed work area, with a marker word at each end
        push ds
        lds si, [far_work]
        xor bx, bx
        cmp word [si], 0A55Ah
        je .m1
        inc bx
.m1:    cmp word [si + ZEROS + 2], 05AA5h
        je .m2
        inc bx
.m2:    add si, 2
        mov cx, ZEROS / 2
.z:     lodsw
        test ax, ax
        jz .zok
        inc bx
.zok:   loop .z
        pop ds
        mov si, t_work
        call out_text
        mov ax, bx
        call out_dec
        call out_crlf

        ; 5. every routine, in the order of the table
        SEGOF ax, routines
        mov es, ax
        mov bx, 1
        xor si, si
.call:  mov di, [es:si]
        push si
        push es
        push ds
        mov ax, es
        mov ds, ax
        call [cs:.target]
        pop ds
        pop es
        pop si
        add si, 2
        cmp si, FUNCS * 2
        jb .call
        jmp .called
.target: dw run_one
.called:
        mov si, t_routines
        call out_text
        mov ax, bx
        call out_hex
        call out_crlf

        ; 6. the first few places
        mov si, t_first
        call out_text
        push ds
        lds si, [far_places]
        mov cx, 4
.line:  lodsb
        call out_char
        cmp al, 10
        jne .line
        loop .line
        pop ds
        mov si, t_done
        call out_text
        EXIT 12

; calls the far routine at routines:di with bx, through a far pointer
run_one:
        mov [cs:.ptr], di
        mov [cs:.ptr + 2], ds
        call far [cs:.ptr]
        ret
.ptr:   dw 0, 0

places_len: dw places_end - places_start

        DOSIO_PROCS

MZ_SEGMENT routines
; near pointers to FUNCS routines, each returning far with bx changed
%assign i 0
%rep FUNCS
        dw r_%[i]
  %assign i i + 1
%endrep
%assign seed 12345
%assign i 0
%rep FUNCS
  %assign seed (seed * 1103515245 + 12345) & 0x7FFFFFFF
  %assign k1 (seed >> 8) & 0xFFFF
  %assign seed (seed * 1103515245 + 12345) & 0x7FFFFFFF
  %assign k2 (seed >> 8) & 0xFFFF
r_%[i]:
        mov ax, bx
  %if i % 4 == 0
        add ax, k1
        xor ax, k2
        rol ax, 1
  %elif i % 4 == 1
        xor ax, k1
        mov cx, ax
        shl cx, 1
        add ax, cx
        sub ax, k2
  %elif i % 4 == 2
        mov dx, k1
        mul dx
        add ax, dx
        xor ax, k2
  %else
        not ax
        add ax, k1
        mov cl, 3
        ror ax, cl
        adc ax, k2
  %endif
        mov bx, ax
        retf
  %assign i i + 1
%endrep

MZ_SEGMENT crc
crc_table:
%assign n 0
%rep 256
  %assign c n
  %rep 8
    %if c & 1
      %assign c (c >> 1) ^ 0xEDB88320
    %else
      %assign c c >> 1
    %endif
  %endrep
        dd c
  %assign n n + 1
%endrep

MZ_SEGMENT squares
%assign i 0
%rep SQUARES
        dw (i * i) & 0xFFFF
  %assign i i + 1
%endrep

MZ_SEGMENT places
%define PRE0 'North'
%define PRE1 'South'
%define PRE2 'East'
%define PRE3 'West'
%define PRE4 'Upper'
%define PRE5 'Lower'
%define PRE6 'Old'
%define PRE7 'New'
%define PRE8 'Great'
%define PRE9 'Little'
%define STEM0 'brook'
%define STEM1 'field'
%define STEM2 'ford'
%define STEM3 'ham'
%define STEM4 'bury'
%define STEM5 'wick'
%define STEM6 'stead'
%define STEM7 'minster'
%define STEM8 'haven'
%define STEM9 'mouth'
%define STEM10 'ton'
%define STEM11 'dale'
%define STEM12 'moor'
%define REG0 'Highlands'
%define REG1 'Lowlands'
%define REG2 'Coast'
%define REG3 'Marches'
%define REG4 'Fens'
%define REG5 'Downs'
%define REG6 'Vale'
places_start:
        db 'No.  Place                   Region      Population  Elevation', 13, 10
%assign i 0
%assign seed 777
%rep PLACES
  %assign seed (seed * 1103515245 + 12345) & 0x7FFFFFFF
  %assign a (seed >> 8) % 10
  %assign b (seed >> 12) % 13
  %assign r (seed >> 16) % 7
  %assign pop ((seed >> 4) % 90000) + 120
  %assign elev (seed >> 10) % 1400
  %defstr NUM i
  %defstr POP pop
  %defstr ELEV elev
        db NUM, '    ', PRE%[a], STEM%[b], ' (', REG%[r], ')', 9, POP, ' people, ', ELEV, ' m', 13, 10
  %assign i i + 1
%endrep
places_end:

MZ_SEGMENT work
        dw 0A55Ah
        times ZEROS db 0
        dw 05AA5h

MZ_SEGMENT data
title:      db 'ATLAS 5.0 - the gazetteer of the realm', 13, 10, 0
t_crc_ok:   db 'CRC table: checked, all 256 entries agree', 13, 10, 0
t_crc_bad:  db 'CRC table: DIFFERS from the rebuilt one', 13, 10, 0
t_text_crc: db 'CRC-32 of the gazetteer: ', 0
t_squares:  db 'Squares that are wrong: ', 0
t_work:     db 'Work area faults: ', 0
t_routines: db 'Routines checksum: ', 0
t_first:    db 'The first places:', 13, 10, 0
t_done:     db 'End of the atlas.', 13, 10, 0
far_crc:     dw crc_table
             DWSEG crc
far_places:  dw places_start
             DWSEG places
far_squares: dw 0
             DWSEG squares
far_work:    dw 0
             DWSEG work

MZ_END code, start, 1024, 2048
