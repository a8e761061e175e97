/*
 * A plain, unsynchronised pointer holds the check; while it is null, check_interrupt does nothing.
 */
#include "interruption.hpp"

namespace qel {
namespace {

InterruptCheck installed_check = nullptr;

}  // namespace

void set_interrupt_check(InterruptCheck check) { installed_check = check; }

void check_interrupt() {
    if (installed_check != nullptr) {
        installed_check();
    }
}

}  // namespace qel
