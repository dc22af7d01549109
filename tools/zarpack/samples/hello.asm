; HELLO.EXE: prints a greeting and a page of help text, then exits with code 0.
; Two segments; the data segment is reached through a relocated segment word.
%include "mz.inc"
%include "dosio.inc"
cpu 8086
MZ_BEGIN

MZ_SEGMENT code
start:
        SEGOF ax, data
        mov ds, ax
        mov si, banner
        call out_text
        mov bx, pages
.next:  mov si, [bx]
        test si, si
        jz .done
        call out_text
        add bx, 2
        jmp .next
.done:  mov si, bye
        call out_text
        EXIT 0

        DOSIO_PROCS

MZ_SEGMENT data
banner: db 'HELLO version 2.1 - a greeting for every DOS machine', 13, 10
        db '====================================================', 13, 10, 0
pages:  dw p1, p2, p3, p4, p5, p6, 0
p1:     db 13, 10, 'Hello, world! This program prints a friendly greeting and a', 13, 10
        db 'short page of help text. It takes no arguments and reads no files.', 13, 10, 0
p2:     db 13, 10, 'USAGE', 13, 10
        db '    HELLO            prints this greeting', 13, 10
        db '    HELLO > FILE     writes the greeting into FILE', 13, 10, 0
p3:     db 13, 10, 'NOTES', 13, 10
        db '    The greeting is written to standard output, so it can be', 13, 10
        db '    redirected into a file or piped into another program such', 13, 10
        db '    as MORE or SORT. The exit code is always 0, so batch files', 13, 10
        db '    can test it with IF ERRORLEVEL 1 and find it never set.', 13, 10, 0
p4:     db 13, 10, 'GREETINGS IN OTHER LANGUAGES', 13, 10
        db '    English      Hello, world!', 13, 10
        db '    French       Bonjour, le monde !', 13, 10
        db '    German       Hallo, Welt!', 13, 10
        db '    Spanish      Hola, mundo!', 13, 10
        db '    Italian      Ciao, mondo!', 13, 10
        db '    Dutch        Hallo, wereld!', 13, 10
        db '    Portuguese   Ola, mundo!', 13, 10
        db '    Swedish      Hej, varlden!', 13, 10
        db '    Danish       Hej, verden!', 13, 10
        db '    Norwegian    Hei, verden!', 13, 10
        db '    Finnish      Hei, maailma!', 13, 10
        db '    Polish       Witaj, swiecie!', 13, 10, 0
p5:     db 13, 10, 'HISTORY', 13, 10
        db '    2.1  The greeting is written to standard output instead of', 13, 10
        db '         straight to the screen, so it can be redirected.', 13, 10
        db '    2.0  Greetings in twelve languages; a page of help text.', 13, 10
        db '    1.1  The program returns exit code 0 to the batch file.', 13, 10
        db '    1.0  First version: prints Hello, world! and nothing else.', 13, 10, 0
p6:     db 13, 10, 'This program is free software. Copy it, share it, and give it', 13, 10
        db 'to anyone who needs a friendly greeting on a DOS machine.', 13, 10, 0
bye:    db 13, 10, 'Goodbye!', 13, 10, 0

MZ_END code, start, 0, 256
