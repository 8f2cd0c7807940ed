// run_guarded (guarded_run.h): a call on a stack of its own that a fault
// can end. The guarded_run record, from its address: +0 the caller's ESP
// (EBP, EBX, ESI and EDI pushed on it), +4 the thread's exception-handler
// list, +8 the ESP at which the run's call returns.
    .intel_syntax noprefix
    .text

// int __cdecl codepatch_run_guarded(guarded_run* run, void (*function)(void*), void* argument, void* stack_top)
    .globl _codepatch_run_guarded
    .globl _codepatch_run_guarded_resume
_codepatch_run_guarded:
    push ebp
    push ebx
    push esi
    push edi
    mov eax, dword ptr [esp+20]        // run
    mov edx, dword ptr [esp+24]        // function
    mov ebx, dword ptr [esp+28]        // argument
    mov ecx, dword ptr fs:[0]
    mov dword ptr [eax+4], ecx
    mov dword ptr [eax], esp
    mov esp, dword ptr [esp+32]        // the run's own stack
    push eax                           // [resume + 4]: run
    push ebx
    mov dword ptr [eax+8], esp
    call edx                           // C convention: the argument stays
    mov eax, 1
    jmp 1f
_codepatch_run_guarded_resume:         // abandoned: ESP = resume
    xor eax, eax
1:  mov edx, dword ptr [esp+4]         // run
    mov ecx, dword ptr [edx+4]
    mov dword ptr fs:[0], ecx
    mov esp, dword ptr [edx]
    pop edi
    pop esi
    pop ebx
    pop ebp
    ret
