// ThreadSanitizer's built-in suppressions for the test programs of a
// QIV_SANITIZE_THREAD build (tests/CMakeLists.txt compiles it into every test program).
//
// Qt and GLib (Qt's event dispatcher) come from the system, not built with the
// sanitizer: QMutex and GMutex wait on futexes that the sanitizer cannot see, so
// hand-offs between their own threads look unsynchronised. Seen: Qt Network's
// host-lookup pool thread, idle and expired during the run, whose wait condition and
// lookup results Qt frees at process exit; GLib freeing, on that pool thread, the
// dispatcher data of a finished worker thread. The memory operations of the
// sanitizer's interceptors (malloc/free, pthread) called from inside those libraries
// are ignored; locks taken there still count, and the project's own code stays fully
// checked.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so\n"
         "called_from_lib:libQt6Network.so\n"
         "called_from_lib:libglib-2.0.so\n";
}
#endif
