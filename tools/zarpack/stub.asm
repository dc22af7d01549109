; The expander that zarpack puts in front of every packed program. It is assembled in
; four forms: with the bit-tag decoder (the default) or, with -DBEST, the range decoder
; (with -DCOMPACT, the compact range decoder of compact.asm);
; with -DRELOCS, the code that patches relocated words, for programs that have them.
;
; Layout of the packed load module, loaded at segment L (PSP + 10h):
;   L:0          compressed stream, up to CPAR paragraphs
;   L+CPAR:0     this code (entry point, IP 0)
; What zarpack -d needs to rebuild the original file (never read here) starts in the
; header's last four bytes, fills the gap after the stream and follows this code.
; At run time the code copies itself to L+STUB, moves the compressed data up by MOVE
; paragraphs (so that expanding at L:0 never overtakes the unread input), expands the
; image in place at L:0 (and after it, from paragraph IMAGE, the relocation list), adds
; L to every relocated word, then starts the program with its own SS:SP and CS:IP,
; DS = ES = PSP and AX as DOS passed it. The header's SS:SP points above the new copy
; of this code, so the stack lies above everything written.
;
; Bit-tag stream (default). Flag bits come in 16-bit words, highest bit first; a word
; is read when its first bit is needed, so words and bytes are interleaved in the order
; they are used. gamma: v = 1, then v = 2v + bit until a stop bit of 1 follows a data bit.
;   1: a literal byte follows.
;   0: a match. v = gamma. v = 2: the last offset again, then one bit LONG.
;      Otherwise x = (v-3)*256 + the next byte; LONG = x & 1; offset = (x >> 1) + 1;
;      offset 10000h ends the stream.
;      Count: LONG = 0: 2 + bit. LONG = 1: a bit; 1: 4 + bit; 0: gamma + 4.
;      One more byte when the offset is above kFastLongOffset.
;
; Range-coded stream (-DBEST): an adaptive binary range code with a 16-bit range R
; (kept as R - 1) and code C, probabilities p of a 0 in 16 bits, each moved
; 2^-kBestAdaptShift of the way to the bit seen. A decision: b = (R-1) * p >> 16;
; C <= b gives a 0 and R-1 = b, otherwise a 1: C -= b + 1, R-1 -= b + 1. While
; R-1 < 256: R-1 = (R-1) * 256 + 255, C = C * 256 + the next byte. The stream's first
; byte is kBestCoded or 0 (see below); then kBestRawMaskBytes bytes, a bit for each byte
; value v, highest bit first (v = 0: the first byte's top bit); C starts with the next
; two. A byte "stored whole"
; is the next byte of the stream at that point; bits stored whole come in bytes of
; their own, highest bit first, a byte taken from the stream when its first bit is
; needed.
; Every bit below has a context of its own (the kCtx numbers of layout.h).
;   F0 [Flag0] = 0: literal, an 8-bit tree [Lit + node], or a byte stored whole when
;       the mask has the bit of the byte before it (0 at the start)
;   F0 = 1, F1 [Flag1] = 0: match. g = gamma [Gx]; g = 1 repeats the last offset with
;       length gamma [Gr]; otherwise offset = (g-2)*256 + a byte stored whole (an 8-bit
;       tree [OffLo + node] when the first byte is kBestCoded), length
;       gamma [Gl] + 1, one more from kBestLongOffset1, one more again from
;       kBestLongOffset2
;   F0 = F1 = 1, F2 [Flag2] = 0: an 8-bit tree [Short + node]: 0 ends the stream;
;       otherwise offset byte>>1, length 2 + (byte & 1)
;   F0 = F1 = F2 = 1: a 4-bit tree [Nib + node] from node kNibStart: 0 is a zero
;       byte; otherwise one byte from that offset
;   F0 is [Flag0AfterMatch] instead after a step that copied two bytes or more; the
;   literal tree is one of 2^(8 - kLitContextShift), chosen by the top bits of the
;   byte before (0 at the start): [Lit + 256 * (byte >> kLitContextShift) + node].
;   A literal right after such a step is coded against m, the byte at the last offset:
;   while its bits agree with m's, each bit has the context [MatchedLit + 100h * (m's
;   bit) + node]; from the first bit that differs on, the plain literal tree's.
;   gamma: start at 1; while the bit [base + i] (i counting from 0) is 1, double and
;   add a bit stored whole. When the stream's first byte is kBestCoded, the bits are
;   coded instead: the first [base + 1], then [base + 1 + kGammaBitsAt + i], and the
;   1s and the 0 after the first [base + 1 + i]. Trees read their bits from the top,
;   node = 1 (unless said), then 2*node + bit, until node 256 or more.
;
; Relocation list: the words to patch are es:di, starting from es = L - 1, di = 0Fh
; (the byte before the image). Per relocated word, either one byte 1..255 added to di,
; or 0, a word q > 0 added to es and a byte b that becomes di; 0 and a word 0 end it.

cpu 8086
bits 16
org 0
%include "layout.inc"
%if %isdef(BEST) || %isdef(COMPACT)
%define BEST_OR_COMPACT 1
%else
%define BEST_OR_COMPACT 0
%endif

entry:
        jmp short start
; The fields zarpack fills in, as layout.h describes them.
p_move: dw 0
p_cpar: dw 0
p_stub: dw 0
p_ss:   dw 0
p_sp:   dw 0
p_ip:   dw 0
p_cs:   dw 0
p_image: dw 0
fields_end:

%macro field 2
%if %1 - entry != %2
%error field %1 is not at offset %2 as layout.h says
%endif
%endmacro
        field p_move, kFieldMove
        field p_cpar, kFieldCpar
        field p_stub, kFieldStub
        field p_ss, kFieldSs
        field p_sp, kFieldSp
        field p_ip, kFieldIp
        field p_cs, kFieldCs
        field p_image, kFieldImage
        field fields_end, kFieldsEnd

%ifdef BEST
rc_code: dw 0           ; the code (the range is in bx)
out_off: dw 0           ; the output's offset (es its segment)
rep_p:  dw 0            ; last offset: paragraphs
rep_r:  dw 1            ;              and remainder
prev:   dw 0            ; the last byte written (a word: its high byte stays 0)
raw_bits: db 80h        ; bits stored whole, and a 1 below them
mode:   db 0            ; the stream's first byte: kBestCoded or 0
gamma_at: dw gamma_whole ; the gamma decoder for that form
c16:    dw 10h          ; a divisor: offsets into paragraphs and remainder
%endif

start:
        ; AX as DOS set it and the PSP wait on the stack until the program starts.
        push ax
        push ds
        mov bx, ds
        add bx, 10h             ; bx = L
        ; Copy this code up to L+STUB (whole paragraphs: the stack lies above them).
        mov ax, bx
        add ax, [cs:p_stub]
        push cs
        pop ds
        mov cx, (stub_end - entry + 15) / 16
        std                     ; every copy here goes downwards: targets overlap sources
        call copy_down
        push es
        mov ax, moved
        push ax
        retf

; Copies cx paragraphs from ds:0 to ax:0, the top word first; es = ax, cx = 0 after.
copy_down:
        mov es, ax
        mov si, cx
        mov cl, 4
        shl si, cl
        mov cx, si
        shr cx, 1
        dec si
        dec si
        mov di, si
        rep movsw
        ret

moved:
        ; Move the compressed data up by MOVE paragraphs in chunks of 800h (32 KB), the
        ; top one first, the rest at L.
        mov dx, [cs:p_cpar]     ; paragraphs below the chunks moved so far
.chunk:
        mov ch, 8
        sub dx, cx
        jae .copy
        add cx, dx
        xor dx, dx
.copy:
        mov ax, bx
        add ax, dx
        mov ds, ax
        add ax, [cs:p_move]
        call copy_down
        test dx, dx
        jnz .chunk
        cld

%ifdef COMPACT
%include "compact.asm"
%elifndef BEST
; ---------------------------------------------------------------- bit-tag decoder
; ds:si input, es:di output, bx flag bits (a 1 below the last one), bp the last offset.

%macro getbit 0                 ; the next flag bit into CF; may change ax
        add bx, bx
        jnz %%have
        call reload
%%have:
%endmacro

; The count of a repeat (LONG still to read) and the long counts, for both forms.
%macro count_paths 0
.again:
        getbit                  ; LONG
        jmp short .count
.long:
        getbit
        jnc .gamma
        getbit
        mov cl, 4
        adc cl, 0               ; 4 or 5
        jmp short .far_off
.gamma:
        getbit
        adc cx, cx
        getbit
        jnc .gamma
        add cx, 4
        jmp short .far_off
%endmacro

        ; The move left ds = L and es = L + MOVE: the input is read from the data moved
        ; up, the output written from L.
        push es
        push ds
        pop es
        pop ds
%ifdef LARGE
        mov dx, es
%endif
        xor si, si
        xor di, di
        xor bx, bx
        mov bp, 1               ; cx is 0, as after every step
        jmp short next

literal:
        movsb
next:
        getbit
        jc literal
%ifdef LARGE
; The large form, for programs of more than 64 KB: faster, some 80 bytes longer. It
; keeps dx = es, reads the gamma's first pair apart (v = 2 repeats the last offset,
; v = 3 is an offset up to 128 whatever its low byte), reads the step after a match
; there, and once di passes kFastOutHigh keeps it between 8000h and kFastOutHigh by
; moving es instead: only matches farther than 32 KB reach below es. The paths used
; less are placed after the copy, so that the short jumps reach.
match:
        getbit
        jc .v3
        getbit
        jc .again               ; v = 2
        mov cl, 2
        jmp short .offset
.v3:
        getbit
        jnc .v3_more
        lodsb                   ; v = 3: x is the next byte
        shr al, 1               ; CF = LONG
        cbw
        inc ax
        xchg bp, ax
.count:
        mov cl, 1               ; (ch is 0 on every way here)
        jc .long
        getbit
        adc cx, cx              ; 2 or 3
.far_off:
        cmp bp, kFastLongOffset + 1
        sbb cx, -1              ; one more beyond kFastLongOffset
        ; The source is es:di - bp: in es when di >= bp, otherwise p paragraphs below
        ; it, p = (bp - di) / 16 rounded up.
        xchg ax, si
        mov si, di
        sub si, bp
        jb .far
        push ds
        mov ds, dx
        rep movsb
        pop ds
        xchg ax, si
        getbit
        jc literal
        jmp short match
.v3_more:
        mov cl, 3
.offset:
        getbit
        adc cx, cx
        getbit
        jnc .offset
        sub cx, 3
        lodsb
        mov ah, cl
        shr ch, 1
        rcr ax, 1               ; ax = x >> 1, CF = LONG
        inc ax
        jz done
        xchg bp, ax
        jmp short .count
        count_paths
.far:
        push ds
        push cx
        mov cl, 4
        neg si
        dec si
        shr si, cl
        inc si
        sub dx, si
        mov ds, dx
        shl si, cl
        add si, di
        sub si, bp
        pop cx
        rep movsb
        pop ds
        mov dx, es
        xchg ax, si
        jmp next
%else
        inc cx
.offset:
        getbit
        adc cx, cx
        getbit
        jnc .offset
        sub cx, 3
        jb .again               ; v = 2
        lodsb
        mov ah, cl
        shr ch, 1
        rcr ax, 1               ; ax = x >> 1, CF = LONG
        inc ax
        jz done
        xchg bp, ax
.count:
        mov cx, 1
        jc .long
        getbit
        adc cx, cx              ; 2 or 3
.far_off:
        cmp bp, kFastLongOffset + 1
        sbb cx, -1              ; one more beyond kFastLongOffset
        ; The source is es:di - bp: in es when di >= bp, otherwise p paragraphs below
        ; it, p = (bp - di) / 16 rounded up.
        xchg ax, si
        mov si, di
        sub si, bp
        mov dx, es
        jae .copy
        push cx
        mov cl, 4
        neg si
        dec si
        shr si, cl
        inc si
        sub dx, si
        shl si, cl
        add si, di
        sub si, bp
        pop cx
.copy:
        push ds
        mov ds, dx
        rep movsb
        pop ds
        xchg ax, si
        jmp next
        count_paths
%endif
done:
%else
; ---------------------------------------------------------------- range decoder
; Registers while decoding: ds:si the input, es the output's segment (its offset is
; out_off), ss this segment (the probabilities, and the variables above through ss:),
; bx the range less one, cl kBestAdaptShift, di a probability's address (in trees the
; base, over which bp is the node * 2).
F0      equ probs + 2 * kCtxFlag0
F0M     equ probs + 2 * kCtxFlag0AfterMatch
MLIT    equ probs + 2 * kCtxMatchedLit
F1      equ probs + 2 * kCtxFlag1
F2      equ probs + 2 * kCtxFlag2
NIB     equ probs + 2 * kCtxNib
GX      equ probs + 2 * kCtxGx
GL      equ probs + 2 * kCtxGl
GR      equ probs + 2 * kCtxGr
LIT     equ probs + 2 * kCtxLit
CSHORT  equ probs + 2 * kCtxShort
OFFLO   equ probs + 2 * kCtxOffLo
LITTAB  equ probs + 2 * kContexts ; a word for each value of the byte before a literal

; One decision with the probability (of a 0) at [%1]: falls through on 0 with CF = 0,
; jumps to %2 on 1; both adapt the probability and renormalise. Changes ax and dx.
%macro rcdec_inline 2
        mov ax, bx
        mul word [%1]           ; dx = the 0's share less one
        cmp [ss:rc_code], dx
        jbe %%zero
        not dx
        add [ss:rc_code], dx
        add bx, dx
        mov ax, [%1]
        shr ax, cl
        sub [%1], ax
        test bh, bh
        jnz %2
        call renorm
        jmp %2
%%zero:
        mov bx, dx
        mov ax, [%1]
        neg ax
        shr ax, cl
        add [%1], ax
        test bh, bh
        jnz %%end
        call renorm
%%end:
%endmacro

%ifdef SMALL
; The small expander makes every decision through rcbit.
%macro rcdec 2
        push di
        lea di, [%1]
        call rcbit
        pop di
        jc %2
%endmacro
%else
%macro rcdec 2
        rcdec_inline %1, %2
%endmacro
%endif

; dx:ax = offset -> the last offset, as paragraphs and remainder.
%ifdef SMALL
%macro setoff 0
        call set_offset
%endmacro
%else
%macro setoff 0
        div word [ss:c16]
        mov [ss:rep_p], ax
        mov [ss:rep_r], dx
%endmacro
%endif

; di = the literal tree after the byte in prev, and ZF clear when such a literal is
; stored whole (LITTAB holds the tree, plus one when it is).
%macro litbase 0
        mov di, [ss:prev]
        add di, di
        mov di, [ss:di + LITTAB]
        test di, 1
%endmacro


        ; Expand into es:out_off from ds:si.
        push cs
        pop es
        mov di, probs
        mov cx, kContexts
        mov ax, 8000h
        rep stosw
        mov ax, bx
        add ax, [cs:p_move]
        mov ds, ax
        xor si, si
        mov es, bx
        mov bx, 0FFFFh
        lodsb
        mov [ss:mode], al
        test al, kBestCoded
        jz .whole
        mov word [ss:gamma_at], gamma_coded
.whole:
        ; For each value of the byte before a literal, the literal's tree, plus one where
        ; the stream's mask (a bit per value, highest first) says the literal is stored
        ; whole.
        ; di = LITTAB, just above the probabilities (filled above).
        mov dx, LIT
        xor cx, cx              ; the value
.value:
        test cl, 7
        jnz .have
        lodsb
        mov ah, al
        mov bp, ax              ; the next eight values' bits, from bp's top
.have:
        mov ax, dx
        shl bp, 1
        adc ax, 0
        mov [ss:di], ax
        inc di
        inc di
        inc cx
        test cl, (1 << kLitContextShift) - 1
        jnz .same
        add dx, 2 * 256         ; the next tree
.same:
        test ch, ch
        jz .value
        lodsw
        xchg al, ah
        mov [ss:rc_code], ax
        mov cl, kBestAdaptShift
        jmp next

step_t1:
        jmp step.t1
next:
        test word [ss:out_off], 0FF00h
        jz step
        call norm
step:
        rcdec ss:F0, step_t1
        ; The literal's tree follows the byte before it (LITTAB), or it comes whole.
        litbase
        jnz .raw
        mov bp, 2
        call tree
.byte_out:
        mov di, [ss:out_off]
        stosb
        mov [ss:out_off], di
        mov [ss:prev], al
        jmp next
.raw:
        lodsb
        jmp short .byte_out
.t1:
        rcdec ss:F1, .t11
        mov di, GX
        call [ss:gamma_at]
        dec bp
        jz .rep
        dec bp                  ; the high part of the offset
        test byte [ss:mode], kBestCoded
        jz .whole
        push bp
        mov di, OFFLO
        mov bp, 2
        call tree
        pop bp
        jmp short .low
.whole:
        lodsb
.low:
        mov dx, bp
        mov ah, dl
        mov dl, dh
        xor dh, dh              ; dx:ax = offset
        setoff
        mov di, GL
        call [ss:gamma_at]
        mov cx, bp
        inc cx
        cmp word [ss:rep_p], kBestLongOffset1 / 16
        jb copy
        inc cx
        cmp word [ss:rep_p], kBestLongOffset2 / 16
        jb copy
        inc cx
        jmp short copy
.rep:
        mov di, GR
        call [ss:gamma_at]
%ifdef SMALL
        mov cx, bp
        jmp short copy
%else
        cmp bp, 1
        je .rep_one
        mov cx, bp
        jmp short copy
.rep_one:
        jmp copy_one
%endif
.t11:
        mov di, F2
        call rcbit
        jc .nib
        mov di, CSHORT
        mov bp, 2
        call tree
        shr al, 1
        jz range_done
        mov cx, 2
        adc cx, 0
        xor dx, dx
        cbw
        setoff
        jmp short copy
.nib:
        mov di, NIB
        mov bp, 2 * kNibStart
        call tree
        test al, al
        jz .byte_out
        xor dx, dx
        cbw
        setoff
        jmp copy_one

; From the output less the last offset, es - rep_p : out_off - rep_r, into ds:si, with
; di = out_off; the input pointer is saved on the stack. Changes ax.
%macro copyfrom 0
        push ds
        push si
        mov ax, es
        sub ax, [ss:rep_p]
        mov di, [ss:out_off]
        mov si, di
        sub si, [ss:rep_r]
        jnc %%from
        add si, 10h
        dec ax
%%from:
        mov ds, ax
%endmacro

        ; cx bytes, two or more, from the last offset; then the step after a match. The
        ; small expander copies one byte here too.
copy:
        copyfrom
%ifdef SMALL
        cmp cx, 1
        je .one
%endif
        rep movsb
        mov ax, [si - 1]        ; the last byte written, and the one a literal after this
        mov ch, ah              ; step is coded against
        mov [ss:prev], al
        pop si
        pop ds
        mov [ss:out_off], di
        mov cl, kBestAdaptShift
        ; The step after one that copied two bytes or more: its flag has a context of its
        ; own, and a literal is coded against the byte at the last offset (in ch).
after_match:
        test di, 0FF00h
        jnz .norm
.flag:
        rcdec ss:F0M, .t1
        mov bp, 2
.m_bit:
        ; While the bits agree: context MLIT + 100h * (its next bit) + node.
        rol ch, 1
        jc .m1
        rcdec bp + MLIT, .m0_one
        add bp, bp
        cmp bp, 200h
        jb .m_bit
.m_done:
        xchg ax, bp
        shr ax, 1
        jmp step.byte_out
.m0_one:
        inc bp
        add bp, bp
        jmp short .m_differ
.m1:
        rcdec bp + MLIT + 200h, .m1_one
        add bp, bp
        jmp short .m_differ
.m1_one:
        inc bp
        add bp, bp
        cmp bp, 200h
        jb .m_bit
        jmp short .m_done
.m_differ:
        ; They differ: the rest goes on in the plain literal tree.
        cmp bp, 200h
        jae .m_done
        litbase
        and di, 0FFFEh
        call tree
        jmp step.byte_out
.norm:
        call norm
        jmp .flag
.t1:
        jmp step.t1


        ; One byte from the last offset.
%ifdef SMALL
copy_one:
        mov cx, 1
        jmp copy
copy.one:
        movsb
        mov cl, kBestAdaptShift
%else
copy_one:
        copyfrom
        movsb
%endif
        mov al, [si - 1]
        pop si
        pop ds
        mov [ss:out_off], di
        mov [ss:prev], al
        jmp next

%ifdef SMALL
; dx:ax = offset -> the last offset, as paragraphs and remainder.
set_offset:
        div word [ss:c16]
        mov [ss:rep_p], ax
        mov [ss:rep_r], dx
        ret
%endif

; A step writes at most kMaxMatch bytes and reads a few hundred: the output offset is
; brought below 10h whenever it passes 100h before a step, si with it (at most 256
; steps apart).
norm:
        mov cl, 4
        mov ax, [ss:out_off]
        and word [ss:out_off], 0Fh
        shr ax, cl
        mov dx, es
        add ax, dx
        mov es, ax
        mov ax, si
        and si, 0Fh
        shr ax, cl
        mov dx, ds
        add ax, dx
        mov ds, ax
        mov cl, kBestAdaptShift
        ret


; One decision with the probability at [ss:di] into CF; changes ax and dx only.
rcbit:
        rcdec_inline ss:di, .one
        ret
.one:
        stc
        ret

; A tree over the probabilities at [bp + di], bp = node * 2, until node 256: al = the
; node's low byte.
tree:
%ifdef SMALL
        push di
        lea di, [bp + di]
        call rcbit
        pop di
        adc bp, 0
        add bp, bp
        cmp bp, 200h
        jb tree
        xchg ax, bp
        shr ax, 1
        ret
%else
.bit:
        rcdec bp + di, .one
        add bp, bp
        cmp bp, 200h
        jb .bit
        xchg ax, bp
        shr ax, 1
        ret
.one:
        inc bp
        add bp, bp
        cmp bp, 200h
        jb .bit
        xchg ax, bp
        shr ax, 1
        ret
%endif

; A gamma number over the probabilities from [ss:di]: value in bp. Its bits come whole,
; from raw_bits (a 1 below the bits left in it).
gamma_whole:
        mov bp, 1
.bit0:
%ifdef SMALL
        call rcbit
        jc .one
%else
        rcdec_inline ss:di, .one
%endif
        ret
.one:
        shl byte [ss:raw_bits], 1
        jnz .bit
        lodsb
        adc al, al
        mov [ss:raw_bits], al
.bit:
        adc bp, bp
        add di, 2
        jmp short .bit0

; The same when the stream codes the bits.
gamma_coded:
        mov bp, 1
        call rcbit
        jnc .end
        add di, 2
        call rcbit
        adc bp, bp
.more:
        add di, 2
        call rcbit
        jnc .end
        add di, 2 * kGammaBitsAt
        call rcbit
        lea di, [di - 2 * kGammaBitsAt]
        adc bp, bp
        jmp short .more
.end:
        ret

; range < 256: shift range and code up a byte, as often as needed; changes ax and si.
renorm:
        add bh, bl              ; bh was 0: ZF when it is still
        mov bl, 0FFh
        mov ah, [ss:rc_code]
        lodsb
        mov [ss:rc_code], ax
        jz renorm
        ret

range_done:
%endif

; ---------------------------------------------------------------- relocations, start
        pop bx                  ; the PSP
        mov dx, bx
        add dx, 10h             ; L
%ifdef RELOCS
        ; The relocation list was expanded behind the image (less than 64 KB of it).
        ; The loop keeps ah 0; the bit-tag decoder ends with ax = 0.
%if BEST_OR_COMPACT
        xor ax, ax
%endif
        mov si, dx
        add si, [cs:p_image]
        mov ds, si
        xor si, si
        mov bp, dx
        dec bp
        mov es, bp
        mov di, 0Fh
.entry:
        lodsb
        test al, al
        jnz .fwd
        lodsw
        test ax, ax
        jz .go
        add bp, ax
        mov es, bp
        lodsb
        cbw                     ; b < 16
        xor di, di
.fwd:
        add di, ax
        add [es:di], dx
        jmp short .entry
.go:
%endif
        ; Everything is read from this segment before the program's stack is in use,
        ; and nothing can interrupt until the jump.
        push cs
        pop ds
        mov cx, dx
        add cx, [p_cs]
        add dx, [p_ss]
        mov si, [p_ip]
        pop ax
        cli
        mov ss, dx
        mov sp, [p_sp]
        push cx
        push si
        mov ds, bx
        mov es, bx
        sti
        retf

%if BEST_OR_COMPACT == 0
%if kFastWindow != 8000h
%error the expander tells a pointer past kFastWindow by its top bit
%endif
; The large form's output pointer, once past this, is brought back to 8000h + di % 16.
kFastOutHigh equ 8200h
%if kFastOutHigh + 4 * kFastMaxMatch + 16 > 10000h
%error di may wrap before the next word of flag bits
%endif
; The next word of flag bits; pointers past kFastWindow move into the next segment.
reload:
        lodsw
        xchg bx, ax
        test si, si
        js .input
.output:
%ifdef LARGE
        cmp di, kFastOutHigh
        jae .out_seg
%else
        test di, di
        js .out_seg
%endif
.bits:
        stc
        adc bx, bx
        ret
.input:
        sub si, kFastWindow
        mov ax, ds
        add ax, kFastWindow / 16
        mov ds, ax
        jmp short .output
.out_seg:
%ifdef LARGE
        ; es:di becomes es + (di - 8000h) / 16 : 8000h + di % 16 (cx may be in use).
        mov ax, di
        sub ax, 8000h
        and al, 0F0h
        sub di, ax
        shr ax, 1
        shr ax, 1
        shr ax, 1
        shr ax, 1
        add dx, ax
        mov es, dx
%else
        sub di, kFastWindow
        mov ax, es
        add ax, kFastWindow / 16
        mov es, ax
%endif
        jmp short .bits

%endif

%if BEST_OR_COMPACT
        align 2, db 0
%endif
stub_end:
%ifdef BEST
; The probabilities follow the code in memory; they are not part of the file.
probs   equ stub_end
%endif
