; The DOS player: plays the score appended to the program on the PC speaker
; through port 0x61, with one of the two engines, chosen when assembling:
;   nasm -f bin -D ENGINE_WAVE  (WaveSynth)   or   -D ENGINE_PULSE (PulseSynth)
; The port reads and writes, their order and number per sample, the masking
; of interrupts for exactly one chord and the tick arithmetic are the same as
; the C++ engines' (synth/wave_synth.hpp, synth/pulse_synth.hpp,
; synth/score_walk.hpp), so that the two write the same port stream.
;
; 8086 instructions only: it runs on any PC. Real mode; DS = CS (the
; program's own segment), ES = the score's segment. Voice 1's phase and
; increment stay in SI and DI for the whole play.

cpu 8086
org 0x100

%ifdef ENGINE_WAVE
%elifdef ENGINE_PULSE
%else
%error "assemble with -D ENGINE_WAVE or -D ENGINE_PULSE"
%endif

ScoreSize       equ 60003       ; what the library hands an engine: 20001 events
ChordLimit      equ 0x40        ; first bytes below this start a chord
ScaleKind       equ 0xFD
TickKind        equ 0xFE
EndKind         equ 0xFF
PitchMask       equ 0x3F        ; a pitch byte indexes a 64-entry table

start:
        jmp near main

; ---- The parameter block, at fixed offsets; the exporter fills it in. ----
        db 'SPKR'               ; +3: magic
scoreParagraphs dw 0            ; +7: the score's segment, in paragraphs from CS
flags           db 0            ; +9: bit 0: calibrate at start-up
targetClocks    dw 0            ; +10: PIT clocks the calibration chord should last
rateText        times 10 db '$'  ; +12: the target rate in decimal, '$'-ended
stackTopAddress dw stackTop     ; +22: initial SP for an .EXE
FlagCalibrate   equ 1

main:
        mov ax, cs
        mov ds, ax
        add ax, [scoreParagraphs]
        mov es, ax
        xor si, si              ; phase1
        xor di, di              ; increment1
%ifdef ENGINE_PULSE
        ; The engine's start-up: the port is read here and never again.
        in al, 0x61
        and al, 0xFC            ; timer 2 gate off
        or al, 0x02             ; speaker data on
        mov [onValue], al
%endif
        test byte [flags], FlagCalibrate
        jz .play
        call Calibrate
.play:
        call PlayScore
        mov ax, 0x4C00          ; exit code 0
        int 0x21

; ---- PlayScore: walks the events from ES:0 to the EndEvent. ----
PlayScore:
        xor si, si              ; phase1 starts at 0 (PulseSynth: any value would do)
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
.tail:
        dec bp
        jnz .sample
        dec ch
        jnz .pass
        popf
        ret

; One level's writes: on K times, then off; with GAP, a SlotDelay between
; two writes (only when calibrated). 64 bytes each.
%macro WAVE_LEVEL 2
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
        jmp near SoundChord.tail
        times 64 - ($ - %%block) db 0x90
%endmacro

WaveLevels:
%assign k 0
%rep 8
        WAVE_LEVEL k, 0
%assign k k+1
%endrep
GapLevels:
%assign k 0
%rep 8
        WAVE_LEVEL k, 1
%assign k k+1
%endrep

CalibrationTick    equ 0        ; the calibration's chord: the shortest, 111 samples
MinSlotCount       equ 1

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
.tail:
        dec bp
        jnz .sample
        dec word [passesLeft]
        jnz .pass
        popf
        ret

%macro PULSE_LEVEL 1
        mov al, dh
%assign w 0
%rep 4
%if w == %1
        mov al, dl
%endif
        out 0x61, al
%if w < 3
        call SlotDelay
%endif
%assign w w+1
%endrep
        jmp near SoundChord.tail
%endmacro

PulseLevel0: PULSE_LEVEL 0
PulseLevel1: PULSE_LEVEL 1
PulseLevel2: PULSE_LEVEL 2
PulseLevel3: PULSE_LEVEL 3

CalibrationTick    equ 1        ; the calibration's chord: the shortest, 150 samples
MinSlotCount       equ 8
%endif

; SlotDelay: a busy wait of slotCount decrement-and-test steps (8, or more
; when calibrated).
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

; ---- Calibrate: stretches the slot delay so that a chord lasts as long as
; the target rate asks, measured on PIT channel 2 (mode 2, 1.193182 MHz).
; Runs before any chord; the measuring chords play rests with the speaker
; data bit off, so they make no sound.
Calibrate:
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
        mov word [patternBase], GapLevels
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
        mov word [tickLength], CalibrationTick
        mov ax, MinSlotCount
        mov [low], ax
        call Measure
        mov [lowClocks], ax
        cmp ax, [targetClocks]
        jae .tooSlow
        mov word [high], MinSlotCount
.grow:                          ; double until the chord is long enough
        mov ax, [high]
        shl ax, 1
        jc .reached             ; as long as a slot can be: keep the longest
        mov [high], ax
        call Measure
        mov [highClocks], ax
        cmp ax, [targetClocks]
        jae .bisect
        mov ax, [high]
        mov [low], ax
        mov ax, [highClocks]
        mov [lowClocks], ax
        jmp .grow
.bisect:                        ; lowClocks < target <= highClocks
        mov ax, [high]
        sub ax, [low]
        cmp ax, 1
        jbe .choose
        mov ax, [low]
        add ax, [high]
        rcr ax, 1
        mov [middle], ax
        call Measure
        mov cx, [middle]
        cmp ax, [targetClocks]
        jae .newHigh
        mov [low], cx
        mov [lowClocks], ax
        jmp .bisect
.newHigh:
        mov [high], cx
        mov [highClocks], ax
        jmp .bisect
.choose:                        ; the nearer of the two
        mov ax, [targetClocks]
        sub ax, [lowClocks]
        mov cx, [highClocks]
        sub cx, [targetClocks]
        mov dx, [high]
        cmp cx, ax
        jbe .set
.reached:
        mov dx, [low]
.set:
        mov [slotCount], dx
        mov dx, CalibratedText
        jmp .restore
.tooSlow:
%ifdef ENGINE_WAVE
        mov word [patternBase], WaveLevels
%endif
        mov word [slotCount], 8
        mov dx, TooSlowText
.restore:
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
        call Print              ; last, so that the chords follow it at once
        ret

; Measure: AX = slot count; out: AX = PIT clocks one calibration chord took.
Measure:
        mov [slotCount], ax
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

; Print: DX = the first text; each text is followed by the rate and the rest.
Print:
        mov ah, 0x09
        int 0x21
        mov dx, rateText
        mov ah, 0x09
        int 0x21
        mov dx, RateUnitText
        mov ah, 0x09
        int 0x21
        ret

CalibratedText  db 'Calibrated to $'
TooSlowText     db 'This PC is too slow for $'
RateUnitText    db ' samples per second', 13, 10, '$'

; ---- Data ----
tickLength      dw 100
phase2          dw 0
phase3          dw 0
increment2      dw 0
increment3      dw 0
slotCount       dw 8
saved61         db 0
low             dw 0
high            dw 0
middle          dw 0
lowClocks       dw 0
highClocks      dw 0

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

; The stack of an .EXE (a .COM keeps the one DOS gives it).
        align 2
        times 256 db 0
stackTop:
; The score follows, from the next paragraph on.
