; The third default expander (338 / 388 bytes), kept unchanged (its numbers written in)
; so that -d and --test still know the files that carry it: its stream is the bit-tag
; stream that stub.asm describes, and the packed file is laid out as there.
; Assembled with or without -DRELOCS. Never change a byte of it.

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
kFastLongOffset equ 0x500
kFastWindow equ 0x8000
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

; ---------------------------------------------------------------- bit-tag decoder
; ds:si input, es:di output, bx flag bits (a 1 below the last one), bp the last offset.

%macro getbit 0                 ; the next flag bit into CF; may change ax
        add bx, bx
        jnz %%have
        call reload
%%have:
%endmacro

        ; The move left ds = L and es = L + MOVE: the input is read from the data moved
        ; up, the output written from L.
        push es
        push ds
        pop es
        pop ds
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

done:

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

%if kFastWindow != 8000h
%error the expander tells a pointer past kFastWindow by its top bit
%endif
; The next word of flag bits; pointers past kFastWindow move into the next segment.
reload:
        lodsw
        xchg bx, ax
        test si, si
        js .input
.output:
        test di, di
        js .out_seg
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
        sub di, kFastWindow
        mov ax, es
        add ax, kFastWindow / 16
        mov es, ax
        jmp short .bits


        align 2, db 0
stub_end:
