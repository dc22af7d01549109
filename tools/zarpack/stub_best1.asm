; The first range-coded expander of --best (1,728 / 1,778 bytes, 884 / 934 in its small
; form), kept unchanged (its numbers written in) so that -d and --test still know the
; files that carry it: its stream is the range-coded stream that stub.asm describes, and
; the packed file is laid out as there. Assembled with or without -DSMALL and -DRELOCS.
; Never change a byte of it.

cpu 8086
bits 16
org 0
kFieldMove equ 2
kFieldCpar equ 4
kFieldStub equ 6
kFieldSs equ 8
kFieldSp equ 10
kFieldIp equ 12
kFieldCs equ 14
kFieldImage equ 16
kFieldsEnd equ 18
kContexts equ 3311
kCtxFlag0 equ 0
kCtxFlag1 equ 1
kCtxFlag2 equ 2
kCtxFlag0AfterMatch equ 3
kCtxGx equ 4
kCtxGl equ 37
kCtxGr equ 70
kCtxNib equ 103
kNibStart equ 16
kCtxLit equ 239
kCtxShort equ 2287
kCtxOffLo equ 2543
kGammaBitsAt equ 16
kCtxMatchedLit equ 2799
kLitContextShift equ 5
kBestAdaptShift equ 5
kBestCoded equ 1
kBestCodedGain equ 32
kBestRawMaskBytes equ 32
kBestWork equ 7134
kBestLongOffset1 equ 0x500
kBestLongOffset2 equ 0x8000
kStubStack equ 0x200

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

rc_code: dw 0           ; the code (the range is in bx)
out_off: dw 0           ; the output's offset (es its segment)
rep_p:  dw 0            ; last offset: paragraphs
rep_r:  dw 1            ;              and remainder
prev:   db 0            ; the last byte written
raw_bits: db 80h        ; bits stored whole, and a 1 below them
mode:   db 0            ; the stream's first byte: kBestCoded or 0
        db 0
gamma_at: dw gamma_whole ; the gamma decoder for that form

start:
        ; AX as DOS set it and the PSP wait on the stack until the program starts.
        push ax
        push ds
        mov bx, ds
        add bx, 10h             ; bx = L
        ; Copy this code up to L+STUB; the target may overlap, so copy downwards.
        mov ax, bx
        add ax, [cs:p_stub]
        mov es, ax
        push cs
        pop ds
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
        ; Move the compressed data up by MOVE paragraphs, the top paragraph first.
        mov dx, bx
        add dx, [cs:p_cpar]
        mov bp, [cs:p_move]
.para:
        dec dx
        mov ds, dx
        mov ax, dx
        add ax, bp
        mov es, ax
        xor si, si
        xor di, di
        mov cx, 8
        rep movsw
        cmp dx, bx
        jne .para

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

; di = the literal tree after the byte in prev. Changes ax.
%macro litbase 0
        mov al, [ss:prev]
        and ax, (0FFh << kLitContextShift) & 0FFh
        mov cl, 9 - kLitContextShift
        shl ax, cl
        mov cl, kBestAdaptShift
        add ax, LIT
        xchg ax, di
%endmacro

; One bit of a tree, the probability at [bp + di]: bp = node * 2 becomes the child's.
%macro rcnode 0
        mov ax, bx
        mul word [bp + di]
        cmp [ss:rc_code], dx
        jbe %%zero
        not dx
        add [ss:rc_code], dx
        add bx, dx
        mov ax, [bp + di]
        shr ax, cl
        sub [bp + di], ax
        inc bp
        add bp, bp
        test bh, bh
        jnz %%next
        call renorm
        jmp short %%next
%%zero:
        mov bx, dx
        mov ax, [bp + di]
        neg ax
        shr ax, cl
        add [bp + di], ax
        add bp, bp
        test bh, bh
        jnz %%next
        call renorm
%%next:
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
        ; For each value of the byte before a literal, the literal's tree, or 0 where the
        ; stream's mask (a bit per value, highest first) says the literal is stored whole.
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
        xor ax, ax
        shl bp, 1
        jc .store
        mov ax, dx
.store:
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

        ; The step after one that copied two bytes or more: its flag has a context of its
        ; own, and a literal is coded against the byte at the last offset (in ch).
after_match:
        test word [ss:out_off], 0FF00h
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
        call tree
        jmp step.byte_out
.norm:
        call norm
        jmp .flag
.t1:
        jmp step.t1

step_t1:
        jmp step.t1
next:
        test word [ss:out_off], 0FF00h
        jz step
        call norm
step:
        rcdec ss:F0, step_t1
        ; The literal's tree follows the byte before it (LITTAB); its eight bits are
        ; decoded without a loop, or it comes whole.
        mov al, [ss:prev]
        mov ah, 0
        add ax, ax
        xchg ax, di
        mov di, [ss:di + LITTAB]
        test di, di
        jz .raw
        mov bp, 2
%ifdef SMALL
        call tree
%else
%rep 8
        rcnode
%endrep
        xchg ax, bp
        shr ax, 1
%endif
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
        call setoff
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
        mov cx, bp
        jmp short copy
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
        jmp short small
.nib:
        mov di, NIB
        mov bp, 2 * kNibStart
        call tree
        test al, al
        jz .byte_out
        mov cx, 1
small:
        xor dx, dx
        cbw
        call setoff
copy:
        ; From the output less the last offset: es - rep_p : out_off - rep_r.
        push ds
        push si
        mov ax, es
        sub ax, [ss:rep_p]
        mov di, [ss:out_off]
        mov si, di
        sub si, [ss:rep_r]
        jnc .from
        add si, 10h
        dec ax
.from:
        mov ds, ax
        cmp cx, 1
        je .one
        rep movsb
        mov ax, [si - 1]        ; the last byte written, and the one a literal after this
        mov ch, ah              ; step is coded against
        mov [ss:prev], al
        pop si
        pop ds
        mov [ss:out_off], di
        mov cl, kBestAdaptShift
        jmp after_match
.one:
        movsb
        pop si
        pop ds
        mov [ss:out_off], di
        mov cl, kBestAdaptShift
        mov al, [es:di - 1]
        mov [ss:prev], al
        jmp next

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

; dx:ax = offset -> the last offset, as paragraphs and remainder; changes bp.
setoff:
        mov bp, 10h
        div bp
        mov [ss:rep_p], ax
        mov [ss:rep_r], dx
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
        jmp short .bit0
.more:
        add di, 2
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
        jmp short .more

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
        mov bh, bl
        mov bl, 0FFh
        mov ah, [ss:rc_code]
        lodsb
        mov [ss:rc_code], ax
        test bh, bh
        jz renorm
        ret

range_done:

; ---------------------------------------------------------------- relocations, start
        pop bx                  ; the PSP
        mov dx, bx
        add dx, 10h             ; L
%ifdef RELOCS
        ; The relocation list was expanded behind the image (less than 64 KB of it).
        mov ax, dx
        add ax, [cs:p_image]
        mov ds, ax
        xor si, si
        mov ax, dx
        dec ax
        mov es, ax
        mov di, 0Fh
.entry:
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


        align 2, db 0
stub_end:
; The probabilities follow the code in memory; they are not part of the file.
probs   equ stub_end
