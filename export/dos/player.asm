; The DOS player: plays a score on the PC speaker through port 0x61, with
; one of the two engines, chosen when assembling:
;   nasm -f bin -D ENGINE_WAVE  (WaveSynth)   or   -D ENGINE_PULSE (PulseSynth)
; The port reads and writes, their order and number per sample, the masking
; of interrupts for exactly one chord and the tick arithmetic are the same as
; the C++ engines' (synth/wave_synth.hpp, synth/pulse_synth.hpp,
; synth/score_walk.hpp), so that the two write the same port stream.
;
; 8086 instructions only: it runs on any PC. Real mode. Assembled alone it
; is a .COM program that plays the score appended after it (`speaker export
; TUNE -o NAME.asm` appends one as source); with -D SPEAKER_LIBRARY it is
; the player alone, to %include in a program of one's own, which calls
; SpeakerInit once and then SpeakerPlay for each score (see the README).
; What the loops cost on each CPU: cycles.txt beside this file.
;
; --calibrate: assembled with -D CALIBRATE_CLOCKS=N -D CALIBRATE_RATE='...'
; (the exporter writes the same values into the parameter block), the
; player measures its own loop against PIT channel 2 before the first chord
; and sets its waits so that the chords play at that rate.

%ifdef ENGINE_WAVE
%elifdef ENGINE_PULSE
%else
%error "assemble with -D ENGINE_WAVE or -D ENGINE_PULSE"
%endif

cpu 8086

ScoreSize       equ 60003       ; what the library hands an engine: 20001 events
ChordLimit      equ 0x40        ; first bytes below this start a chord
ScaleKind       equ 0xFD
TickKind        equ 0xFE
EndKind         equ 0xFF
PitchMask       equ 0x3F        ; a pitch byte indexes a 64-entry table
FlagCalibrate   equ 1

%ifdef CALIBRATE_CLOCKS
%define CALIBRATE_FLAGS FlagCalibrate
%else
%define CALIBRATE_CLOCKS 0
%define CALIBRATE_FLAGS 0
%endif

; The parameter block; in a program at fixed offsets (the exporter fills it in).
%macro PARAMETERS 0
flags           db CALIBRATE_FLAGS  ; bit 0: calibrate in SpeakerInit
targetClocks    dw CALIBRATE_CLOCKS ; PIT clocks that CalibrationSamples samples should last
rateText:                       ; the target rate in decimal, '$'-ended
%ifdef CALIBRATE_RATE
        db CALIBRATE_RATE
%endif
        times 10 - ($ - rateText) db '$'
%endmacro

%ifndef SPEAKER_LIBRARY
        org 0x100
start:
        jmp near main
; ---- The parameter block, at fixed offsets from the first byte. ----
        db 'SPKR'               ; +3: magic
scoreParagraphs dw (ScoreStart - $$ + 0x100) / 16  ; +7: the score's segment, in paragraphs from CS
        PARAMETERS              ; +9 flags, +10 targetClocks, +12 rateText
stackTopAddress dw stackTop     ; +22: initial SP for an .EXE

main:
        mov ax, cs
        mov ds, ax
        add ax, [scoreParagraphs]
        mov es, ax
        call SpeakerInit
        call SpeakerPlay
        mov ax, 0x4C00          ; exit code 0
        int 0x21
%endif

; ---- SpeakerInit: once, before the first SpeakerPlay. DS = the player's
; segment. PulseSynth reads port 0x61 here (the engine's start-up, its one
; read); with calibration, the PC is measured and one line printed through
; INT 21h. Keeps every register but AX and the flags.
SpeakerInit:
        push bx
        push cx
        push dx
        push si
        push di
        push bp
%ifdef ENGINE_PULSE
        in al, 0x61
        and al, 0xFC            ; timer 2 gate off
        or al, 0x02             ; speaker data on
        mov [onValue], al
%endif
        test byte [flags], FlagCalibrate
        jz .done
        call Calibrate
.done:
        jmp PopAll

; ---- SpeakerPlay: plays the score at ES:0 (paragraph-aligned) to its
; EndEvent. DS = the player's segment. Interrupts are masked for each chord
; (PUSHF, CLI ... POPF) and are as the caller had them between chords. Keeps
; every register but AX and the flags.
SpeakerPlay:
        push bx
        push cx
        push dx
        push si
        push di
        push bp
        call PlayScore
PopAll:
        pop bp
        pop di
        pop si
        pop dx
        pop cx
        pop bx
        ret

; ---- PlayScore: walks the events from ES:0 to the EndEvent. ----
PlayScore:
%ifdef ENGINE_WAVE
        mov si, [phase1]        ; WaveSynth's phases go on from one play to the next
%else
        xor si, si              ; PulseSynth's voice 1 starts each play at phase 0
%endif
        xor di, di
        xor bx, bx              ; byte index of the next event
.next:
%ifdef ENGINE_WAVE
        cmp bx, ScoreSize       ; no event starts at or beyond the size
        jae .end
%endif
        mov al, [es:bx]
        cmp al, EndKind
        je .end
        cmp al, ScaleKind
        jae .event
        cmp al, ChordLimit
        jb .event
%ifdef ENGINE_WAVE
        inc bx                  ; a stray first byte is skipped on its own
        jmp .next
%else
        ret                     ; a stray first byte ends the play, port untouched
%endif
.event:
%ifdef ENGINE_WAVE
        mov dx, ScoreSize       ; an event whose bytes 1 and 2 lie beyond the size ends the play
        sub dx, bx
        cmp dx, 3
        jb .end
%endif
        mov cx, [es:bx+1]       ; CL = byte 1, CH = byte 2
        cmp al, ScaleKind
        je .scale
        cmp al, TickKind
        je .tick
        push bx
        call SoundChord         ; AL, CL, CH: the pitches of voices 1, 2, 3
        pop bx
        jmp .advance
.scale:
        test ch, ch             ; a division by zero is ignored, as the C++ engines do
        jz .advance
        mov al, cl
        xor ah, ah
        mul word [tickLength]   ; DX:AX = tickLength * a
        mov cl, ch
        xor ch, ch              ; CX = b
%ifdef ENGINE_WAVE
        xor dx, dx              ; only the product's low 16 bits are divided
        div cx
%else
        push ax                 ; the whole product is divided; the quotient's
        mov ax, dx              ; low 16 bits are kept, in two steps so that
        xor dx, dx              ; no quotient overflows
        div cx
        pop ax
        div cx
%endif
        mov [tickLength], ax
        jmp .advance
.tick:
        mov [tickLength], cx
.advance:
        add bx, 3
        jmp .next
.end:
%ifdef ENGINE_WAVE
        mov [phase1], si
        in al, 0x61             ; timer 2 gate and speaker data off
        and al, 0xFC
        out 0x61, al
%endif
        ret

; Increment of a pitch byte: BL = pitch; out: BX = table offset.
%macro TABLE_INDEX 0
        xor bh, bh
        and bl, PitchMask
        shl bx, 1
%endmacro

; A chord's three increments: voice 1's pitch in the register named, voice
; 2's in CL, voice 3's in CH; out: DI, increment2, increment3 (BX, AX lost).
%macro LOAD_INCREMENTS 1
        mov bl, %1
        TABLE_INDEX
        mov di, [IncrementTable+bx]
        mov bl, cl
        TABLE_INDEX
        mov ax, [IncrementTable+bx]
        mov [increment2], ax
        mov bl, ch
        TABLE_INDEX
        mov ax, [IncrementTable+bx]
        mov [increment3], ax
%endmacro

; The calibrated wait after a sample's last write: tailSteps steps, and one
; more each time tailFraction's running sum carries, so that the steps
; average tailSteps + tailFraction / 65536. Only calibrated level blocks
; jump here; the others go straight to the loop's tail after it.
%macro TAIL_WAIT 0
        mov ax, [tailFraction]
        add [tailSum], ax
        mov ax, [tailSteps]
        adc ax, 0
        jz .tail
%%wait:
        dec ax
        jnz %%wait
%endmacro

%ifdef ENGINE_WAVE
; ---- WaveSynth ----
; SoundChord: AL, CL, CH = pitches. 111 passes of tickLength + 1 samples;
; per sample three phase steps, three Waveform look-ups summed in 8 bits,
; level k = sum div 32, and eight port writes: on k times, then off.
SoundChord:
        mov ah, al
        in al, 0x61             ; the port values, once per chord, before interrupts go off
        and al, 0xFD
        mov dl, al              ; offValue
        add al, 2
        mov dh, al              ; onValue
        LOAD_INCREMENTS ah
        mov bx, [waveBase]      ; for XLAT
        mov ax, [tickLength]
        inc ax                  ; samples per pass; 65536 (0) for 65535
        mov [passSamples], ax
        pushf
        cli
        mov ch, 111             ; passes
.pass:
        mov bp, [passSamples]
.sample:
        add si, di              ; phase1 += d1
        mov ax, [increment2]
        add [phase2], ax
        mov ax, [increment3]
        add [phase3], ax
        mov ax, si
        mov al, ah
        xlat                    ; Waveform[phase1 div 256]
        mov cl, al
        mov al, [phase2+1]
        xlat
        add cl, al
        mov al, [phase3+1]
        xlat
        add al, cl              ; s, modulo 256
        and al, 0xE0            ; 32 * k, k = s div 32
        xor ah, ah
        shl ax, 1               ; 64 * k: one 64-byte block of writes per level
        add ax, [patternBase]
        jmp ax
.tailWait:
        TAIL_WAIT
.tail:
        dec bp
        jnz .sample
        dec ch
        jnz .pass
        popf
        ret

; One level's writes: on K times, then off; with GAP, a SlotDelay between
; two writes; then on to END. 64 bytes each.
%macro WAVE_LEVEL 3
%%block:
        mov al, dh
%assign w 0
%rep 8
%if w == %1
        mov al, dl
%endif
        out 0x61, al
%if %2 && w < 7
        call SlotDelay
%endif
%assign w w+1
%endrep
        jmp near %3
        times 64 - ($ - %%block) db 0x90
%endmacro

; The level blocks, eight to a set: as the engine (no wait), and the
; calibration's: the tail's wait alone, or a SlotDelay between writes too.
%macro WAVE_LEVELS 2
%assign k 0
%rep 8
        WAVE_LEVEL k, %1, %2
%assign k k+1
%endrep
%endmacro
WaveLevels:     WAVE_LEVELS 0, SoundChord.tail
TailLevels:     WAVE_LEVELS 0, SoundChord.tailWait
GapLevels:      WAVE_LEVELS 1, SoundChord.tailWait
FastestLevels   equ WaveLevels

CalibrationTick    equ 0        ; the calibration's chords: 111 and 222 samples
CalibrationSamples equ 111      ; the difference between the two
GapShift           equ 3        ; a sample's waits: 7 gaps and the tail

; UseLevels: AX = the level blocks the chords jump to.
UseLevels:
        mov [patternBase], ax
        ret

%else
; ---- PulseSynth ----
; SoundChord: AL, CL, CH = pitches. tickLength passes (0: 65536) of 150
; samples; per sample three phase steps, k = the number of phases with bit
; 15 set, and four slots: on k times, then off, a SlotDelay between two.
SoundChord:
        LOAD_INCREMENTS al
        mov al, [onValue]
        mov dh, al              ; onValue
        sub al, 2
        mov dl, al              ; offValue = onValue - 2
        mov ax, [tickLength]
        mov [passesLeft], ax
        pushf
        cli
.pass:
        mov bp, 150
.sample:
        xor bx, bx
        add si, di              ; phase1 += increment1
        mov ax, si
        shl ax, 1               ; CF = bit 15
        adc bl, bh
        mov ax, [increment2]
        add ax, [phase2]
        mov [phase2], ax
        shl ax, 1
        adc bl, bh
        mov ax, [increment3]
        add ax, [phase3]
        mov [phase3], ax
        shl ax, 1
        adc bl, bh
        shl bl, 1
        jmp [PulseDispatch+bx]  ; the slot pattern of level k
.tailWait:
        TAIL_WAIT
.tail:
        dec bp
        jnz .sample
        dec word [passesLeft]
        jnz .pass
        popf
        ret

; One level's four slots: on K times, then off; with GAP, a SlotDelay
; between two writes; then on to END.
%macro PULSE_LEVEL 3
        mov al, dh
%assign w 0
%rep 4
%if w == %1
        mov al, dl
%endif
        out 0x61, al
%if %2 && w < 3
        call SlotDelay
%endif
%assign w w+1
%endrep
        jmp near %3
%endmacro

; The level blocks, four to a set, and each set's table for PulseDispatch:
; as the engine (8-step slot delays), and the calibration's: no wait at
; all, the tail's wait alone, or a SlotDelay between writes too.
%macro PULSE_LEVELS 3
%1Level0: PULSE_LEVEL 0, %2, %3
%1Level1: PULSE_LEVEL 1, %2, %3
%1Level2: PULSE_LEVEL 2, %2, %3
%1Level3: PULSE_LEVEL 3, %2, %3
%1Levels: dw %1Level0, %1Level1, %1Level2, %1Level3
%endmacro
        PULSE_LEVELS Pulse, 1, SoundChord.tail
        PULSE_LEVELS Fastest, 0, SoundChord.tail
        PULSE_LEVELS Tail, 0, SoundChord.tailWait
        PULSE_LEVELS Gap, 1, SoundChord.tailWait

CalibrationTick    equ 1        ; the calibration's chords: 150 and 300 samples
CalibrationSamples equ 150      ; the difference between the two
GapShift           equ 2        ; a sample's waits: 3 gaps and the tail

; UseLevels: AX = the table of the level blocks the chords jump to.
UseLevels:
        push si
        push di
        push cx
        mov si, ax
        mov di, PulseDispatch
        mov cx, 4
.copy:
        mov ax, [si]
        mov [di], ax
        add si, 2
        add di, 2
        loop .copy
        pop cx
        pop di
        pop si
        ret
%endif

; SlotDelay: a busy wait of slotCount (at least 1) decrement-and-test steps:
; 8 as the engine has it, or as calibrated.
SlotDelay:
%ifdef ENGINE_WAVE
        push cx                 ; CH counts WaveSynth's passes
%endif
        mov cx, [slotCount]
.wait:
        dec cx
        jnz .wait
%ifdef ENGINE_WAVE
        pop cx
%endif
        ret

; ---- Calibrate: sets the waits so that CalibrationSamples samples last
; targetClocks PIT clocks (PIT channel 2, 1.193182 MHz). A sample's writes
; stay the engine's; only the waits between them change: none at all where
; the PC is slow, else a wait after the last write (in steps and a
; fraction), and where that is long, SlotDelays between the writes too.
; Runs before any chord; the measuring chords play rests with the speaker
; data bit off, so they make no sound.
Calibrate:
        mov word [lineEnd], lineText
        in al, 0x61
        mov [saved61], al
        and al, 0xFC
        or al, 0x01             ; timer 2 gate on, speaker data off
        out 0x61, al
        mov al, 0xB4            ; channel 2, low then high byte, mode 2
        out 0x43, al
        xor al, al
        out 0x42, al            ; count 65536
        out 0x42, al
%ifdef ENGINE_WAVE
        mov word [waveBase], Silence
%else
        ; PulseSynth's writes come from onValue, read before timer 2's gate
        ; went on: they would turn it off again, and the timer would stop
        ; counting at the measuring chord's first write. The measuring chords
        ; keep the gate on.
        mov al, [onValue]
        mov [savedOnValue], al
        or byte [onValue], 0x01
%endif
        mov ax, [tickLength]
        push ax
        ; The fastest this PC plays: no wait at all.
        mov ax, FastestLevels
        call UseLevels
        call Measure
        jc .unmeasured
        mov [measuredClocks], ax
        cmp ax, [targetClocks]
        jae .tooSlow
        mov [lowClocks], ax
        ; The tail's wait at no step: the shortest that can be tuned.
        mov ax, TailLevels
        call UseLevels
        xor ax, ax
        mov [tailSteps], ax
        mov [tailFraction], ax
        mov [lowSteps], ax
        call Measure
        cmp ax, [targetClocks]
        ja .nearest
        mov [lowClocks], ax
        mov word [highSteps], 16
.grow:                          ; double until the target is passed
        mov ax, [highSteps]
        mov [tailSteps], ax
        call Measure
        mov [highClocks], ax
        cmp ax, [targetClocks]
        jae .bracketed
        mov [lowClocks], ax
        mov ax, [highSteps]
        mov [lowSteps], ax
        shl ax, 1
        jc .calibrated          ; as long as a wait can be: keep the longest
        mov [highSteps], ax
        jmp .grow
.bracketed:                     ; lowClocks < target <= highClocks
        mov ax, [highSteps]
        sub ax, [lowSteps]
        mov [spanSteps], ax
        mov ax, [highClocks]
        sub ax, [lowClocks]
        mov [spanClocks], ax
        mov ax, [targetClocks]
        sub ax, [lowClocks]
        call StepsFor           ; the steps between, as a straight line
        add ax, [lowSteps]
        mov [tailSteps], ax
        mov [tailFraction], dx
        ; Spread the wait over the slots: each gap takes a little less than
        ; its share (its call costs too), the tail the rest and the fraction.
        mov cl, GapShift
        shr ax, cl
        sub ax, 2
        jle .calibrated
        mov [slotCount], ax
        push word [tailSteps]
        push word [tailFraction]
        mov ax, GapLevels
        call UseLevels
        xor ax, ax
        mov [tailSteps], ax
        mov [tailFraction], ax
.spread:
        call Measure
        cmp ax, [targetClocks]
        jbe .rest
        shr word [slotCount], 1 ; too long already: shorter gaps
        jnz .spread
        mov ax, TailLevels      ; none: the tail's wait alone, as found
        call UseLevels
        pop word [tailFraction]
        pop word [tailSteps]
        jmp .calibrated
.rest:
        add sp, 4
        mov dx, ax
        mov ax, [targetClocks]
        sub ax, dx
        call StepsFor
        mov [tailSteps], ax
        mov [tailFraction], dx
.calibrated:
        mov dx, CalibratedText
        call Append
        mov dx, rateText
        call Append
        mov dx, RateUnitText
        jmp .lineEnd
.nearest:                       ; between no wait and the shortest tunable one
        mov dx, [targetClocks]
        sub dx, [lowClocks]     ; what no wait falls short of the target
        mov [measuredClocks], ax
        sub ax, [targetClocks]  ; what the tail's shortest wait overshoots it by
        cmp ax, dx
        jbe .nearestText
        mov ax, [lowClocks]
        mov [measuredClocks], ax
        mov ax, FastestLevels
        call UseLevels
.nearestText:
        mov dx, CalibratedText
        call Append
        mov ax, [measuredClocks]
        call RateText
        call Append
        mov dx, NearestText
        call Append
        mov dx, rateText
        jmp .lineEnd
.unmeasured:
        mov dx, TooSlowText
        call Append
        mov dx, rateText
        call Append
        mov dx, RateUnitText
        jmp .lineEnd
.tooSlow:
        mov dx, TooSlowText
        call Append
        mov dx, rateText
        call Append
        mov dx, RateUnitText
        call Append
        mov dx, PlaysText
        call Append
        mov ax, [measuredClocks]
        call RateText
        call Append
        mov dx, CloseText
.lineEnd:
        call Append
        mov dx, NewLineText
        call Append
%ifdef ENGINE_WAVE
        mov word [waveBase], Waveform
%else
        mov al, [savedOnValue]
        mov [onValue], al
%endif
        pop ax
        mov [tickLength], ax
        mov al, [saved61]       ; the port as it was
        out 0x61, al
        mov dx, lineText
        jmp PrintText           ; last, so that the chords follow it at once

; StepsFor: AX = PIT clocks; out: AX = the steps of the tail's wait that
; last that long, DX = a fraction of a step (in 65536ths), from the line
; through the last bracket (spanSteps per spanClocks).
StepsFor:
        mul word [spanSteps]
        cmp dx, [spanClocks]
        jb .fits
        mov ax, 0xFFFF          ; more than a wait holds
        xor dx, dx
        ret
.fits:
        div word [spanClocks]
        push ax
        xor ax, ax
        div word [spanClocks]   ; the remainder, in 65536ths
        mov dx, ax
        pop ax
        ret

; Measure: out: AX = PIT clocks that CalibrationSamples samples take: the
; longer measuring chord's time less the shorter's, so that what a chord
; costs besides its samples drops out; CF set when the shorter took half
; the timer's count or more, so that the longer may have run past it.
Measure:
        mov word [tickLength], CalibrationTick + 1
        call TimeChord
        push ax
        mov word [tickLength], CalibrationTick
        call TimeChord
        pop dx
        sub dx, ax
        cmp ax, 0x8000
        mov ax, dx
        cmc
        ret

; TimeChord: out: AX = PIT clocks one measuring chord took.
TimeChord:
        call ReadTimer
        push ax
        xor al, al
        xor cx, cx
        push si
        call SoundChord
        pop si
        call ReadTimer
        pop dx
        sub dx, ax              ; the counter counts down
        mov ax, dx
        ret

ReadTimer:
        mov al, 0x80            ; latch channel 2
        out 0x43, al
        in al, 0x42
        mov ah, al
        in al, 0x42
        xchg al, ah
        ret

; RateText: AX = PIT clocks of CalibrationSamples samples; out: DX = the
; samples per second they make, in decimal, '$'-ended.
RateText:
        mov cx, ax
        mov ax, (CalibrationSamples * 1193182) >> 16
        xor dx, dx
        div cx
        mov bx, ax
        mov ax, (CalibrationSamples * 1193182) & 0xFFFF
        div cx                  ; BX:AX = the rate
        mov di, measuredText + 10
        mov cx, 10
.digit:                         ; last digit first
        xchg ax, bx
        xor dx, dx
        div cx
        xchg ax, bx
        div cx
        add dl, '0'
        dec di
        mov [di], dl
        mov dx, ax
        or dx, bx
        jnz .digit
        mov dx, di
        ret

; PrintText: DX = a '$'-ended text.
PrintText:
        mov ah, 0x09
        int 0x21
        ret

; Append: DX = a '$'-ended text, added to the end of lineText.
Append:
        mov si, dx
        mov di, [lineEnd]
.copy:
        mov al, [si]
        mov [di], al
        cmp al, '$'
        je .end
        inc si
        inc di
        jmp .copy
.end:
        mov [lineEnd], di
        ret

CalibratedText  db 'Calibrated to $'
TooSlowText     db 'This PC is too slow for $'
RateUnitText    db ' samples per second$'
PlaysText       db ' (it plays $'
CloseText       db ')$'
NearestText     db ' samples per second, the nearest to $'
NewLineText     db 13, 10, '$'

; ---- Data ----
tickLength      dw 100
phase1          dw 0            ; between plays; SI during one
phase2          dw 0
phase3          dw 0
increment2      dw 0
increment3      dw 0
slotCount       dw 8
tailSteps       dw 0
tailFraction    dw 0
tailSum         dw 0
saved61         db 0
lowSteps        dw 0
highSteps       dw 0
lowClocks       dw 0
highClocks      dw 0
spanSteps       dw 0
spanClocks      dw 0
measuredClocks  dw 0
measuredText    times 10 db 0
                db '$'
lineEnd         dw lineText
lineText        times 80 db '$'   ; the calibration's line
%ifdef SPEAKER_LIBRARY
        PARAMETERS
%endif

%ifdef ENGINE_WAVE
passSamples     dw 0
waveBase        dw Waveform
patternBase     dw WaveLevels
; The table WaveSynth's start-up computes (60 times powers of the twelfth
; root of two, rounded toward zero), as the values it yields.
IncrementTable:
        dw 0, 60, 63, 67, 71, 75, 80, 84, 89, 95, 100, 106, 113, 119, 127, 134
        dw 142, 151, 160, 169, 179, 190, 201, 213, 226, 239, 254, 269, 285, 302, 320, 339
        dw 359, 380, 403, 427, 453, 479, 508, 538, 570, 604, 640, 678, 719, 761, 807, 855
        dw 906, 959, 1017, 1077, 1141, 1209, 1281, 1357, 1438, 1523, 1614, 1710, 1812, 1919, 2034, 2155
; High (85) for the first half of a cycle, low (0) for the second.
Waveform:
        times 128 db 0x55
        times 128 db 0
; All low: what the calibration chords read, so that they stay silent.
Silence:
        times 256 db 0
%else
passesLeft      dw 0
onValue         db 2
savedOnValue    db 0
PulseDispatch   dw PulseLevel0, PulseLevel1, PulseLevel2, PulseLevel3
IncrementTable:
        dw 0, 40, 42, 44, 47, 50, 53, 56, 59, 63, 67, 71, 75, 79, 84, 89
        dw 95, 100, 106, 113, 119, 126, 134, 142, 151, 159, 169, 179, 190, 201, 213, 226
        dw 239, 253, 269, 285, 302, 319, 339, 359, 380, 403, 427, 452, 479, 507, 538, 570
        dw 604, 639, 678, 718, 761, 806, 854, 905, 958, 1015, 1076, 1140, 1208, 1279, 1356, 1436
%endif

%ifndef SPEAKER_LIBRARY
; The stack of an .EXE (a .COM keeps the one DOS gives it).
        align 2
        times 256 db 0
stackTop:
        align 16, db 0
ScoreStart:                     ; the score follows, from this paragraph on
%endif
