; A large generated program for measuring zarpack: code in the style of a compiler's
; output (procedures with frames, register moves, arithmetic, memory operands, calls
; and branches), message text, numeric tables and zero-filled areas, in several
; segments. Assemble with -DSEED=n -DFUNCS=n -DTEXTS=n -DTABLES=n.
; When run it prints a checksum of every segment and exits with code 9; the generated
; procedures are never called.
%include "mz.inc"
%include "dosio.inc"
cpu 8086
MZ_BEGIN

%define R0 ax
%define R1 bx
%define R2 cx
%define R3 dx
%define R4 si
%define R5 di
%define B0 al
%define B1 bl
%define B2 cl
%define B3 dl
%define B4 ah
%define B5 ch
%assign seed SEED
%macro NEXT 0
  %assign seed (seed * 1103515245 + 12345) & 0x7FFFFFFF
  %assign rnd seed >> 12
%endmacro

%macro SUMSEG 1
        SEGOF ax, %1
        call sum_segment
%endmacro

MZ_SEGMENT code
start:
        SEGOF ax, data
        mov ds, ax
        mov si, title
        call out_text
%assign s 0
%rep 3
        SUMSEG procs%[s]
  %assign s s + 1
%endrep
        SUMSEG texts
        SUMSEG tables
        SUMSEG zeros
        EXIT 9

; checksum of the 32 KB at ax:0, printed in hex
sum_segment:
        push ds
        mov ds, ax
        xor si, si
        xor bx, bx
        mov cx, 4000h
.add:   lodsw
        add bx, ax
        rol bx, 1
        loop .add
        pop ds
        mov ax, bx
        call out_hex
        call out_crlf
        ret

        DOSIO_PROCS

%assign f 0
%assign lab 0
%assign s 0
%rep 3
MZ_SEGMENT procs%[s]
  %rep FUNCS
p_%[f]:
        push bp
        mov bp, sp
    NEXT
        sub sp, (rnd % 16) * 2 + 2
    %assign n (rnd >> 4) % 24 + 4
    %rep n
      NEXT
      %assign r1 rnd % 6
      %assign r2 (rnd >> 3) % 6
      %assign kind (rnd >> 6) % 20
      %assign k (rnd >> 11) & 0xFF
      %if kind == 0
        mov R%[r1], [bp + 4 + (k % 4) * 2]
      %elif kind == 1
        mov [bp - 2 - (k % 8) * 2], R%[r1]
      %elif kind == 2
        mov R%[r1], R%[r2]
      %elif kind == 3
        add R%[r1], R%[r2]
      %elif kind == 4
        cmp R%[r1], k % 32
        jne ..@skip%[lab]
        inc R%[r2]
..@skip%[lab]:
        %assign lab lab + 1
      %elif kind == 5 && f > 0
        %assign tgt (k * f) / 256
        push R%[r1]
        call p_%[tgt]
        add sp, 2
      %elif kind == 6
        mov R%[r1], k * 4
      %elif kind == 7
        mov R%[r1], [0x100 + k * 2]
      %elif kind == 8
        mov [0x100 + k * 2], R%[r1]
      %elif kind == 9
        xor R%[r1], R%[r1]
      %elif kind == 10
        shl R%[r1], 1
      %elif kind == 11
        mov B%[r1], [si + k % 16]
      %elif kind == 12
        sub R%[r1], k % 8 + 1
      %elif kind == 13
        or R%[r1], R%[r2]
      %elif kind == 14
        mov ax, [bx + si + (k % 8) * 2]
      %elif kind == 15
        push R%[r1]
        push R%[r2]
        call p_%[f]
        add sp, 4
      %elif kind == 16
        test R%[r1], 1 << (k % 8)
        jz ..@skip%[lab]
        dec R%[r1]
..@skip%[lab]:
        %assign lab lab + 1
      %elif kind == 17
        les bx, [bp + 6]
        mov ax, [es:bx]
      %else
        inc R%[r1]
      %endif
    %endrep
        mov sp, bp
        pop bp
        ret
    %assign f f + 1
  %endrep
  %assign s s + 1
%endrep

MZ_SEGMENT texts
%define W0 'file'
%define W1 'cannot'
%define W2 'open'
%define W3 'the'
%define W4 'disk'
%define W5 'memory'
%define W6 'error'
%define W7 'drive'
%define W8 'printer'
%define W9 'not'
%define W10 'ready'
%define W11 'insert'
%define W12 'record'
%define W13 'saved'
%define W14 'invalid'
%define W15 'number'
%rep TEXTS
  NEXT
  %assign a rnd % 16
  %assign b (rnd >> 4) % 16
  %assign c (rnd >> 8) % 16
  %assign d (rnd >> 12) % 1000
  %defstr NUM d
        db 'Message ', NUM, ': ', W%[a], ' ', W%[b], ' ', W%[c], '.', 13, 10, 0
%endrep

MZ_SEGMENT tables
%assign i 0
%rep TABLES
        dw (i * 37) & 0xFFFF, (i * i) & 0xFF, i & 0x3F
  %assign i i + 1
%endrep
%assign i 0
%rep TABLES / 4
  NEXT
        dd rnd
  %assign i i + 1
%endrep

MZ_SEGMENT zeros
        times 12000 db 0
        db 'INIT'
        times 8000 db 0
        dw 1, 2, 3, 4

MZ_SEGMENT data
title:  db 'Segment checksums:', 13, 10, 0
        times 32768 db 0

MZ_END code, start, 32768, 2048
