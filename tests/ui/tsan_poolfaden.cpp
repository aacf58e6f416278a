// Linked into the window tests of the ThreadSanitizer build only. Qt's painting splits large
// images into parts on Qt's global thread pool; with one worker the pool's hand-overs run
// between the GUI thread and that worker through the Qt functions that tests/tsan.supp names,
// while several workers hand memory to one another inside internal functions of Qt that have
// no symbol to suppress by. Set before any test runs, so that no worker exists yet.
// The worker never expires: an idle worker that ends after 30 s is torn down by the next
// thread that starts one, its Qt thread data and GLib slabs freed there under Qt's and GLib's
// futex locks, which the sanitizer cannot see (the window's soak was reported from inside
// GLib's allocator and QThread's end that way).
#include <QThreadPool>

namespace {

const bool einPoolfaden = [] {
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    return true;
}();

}  // namespace
