// Linked into the sanitizer builds only. A finding aborts the process at once, so a
// child run that hits one dies by a signal and can never pass for a clean exit code
// (both sanitizers would otherwise exit with 1, which is also tunedrg's own failure code).
extern "C" const char* __asan_default_options() {
    return "abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1";
}
extern "C" const char* __ubsan_default_options() {
    return "abort_on_error=1:halt_on_error=1:print_stacktrace=1";
}
