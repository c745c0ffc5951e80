// time_source: the installed source of the seeding time, and the default without one.
#include "vfs/time_source.h"

namespace {

struct TimeSourceState {
    TimeSource source = nullptr;
};
TimeSourceState g_time_source;

}  // namespace

void time_source_install(TimeSource source) {
    g_time_source.source = source;
}

uint32_t time_source_now() {
    return g_time_source.source ? g_time_source.source() : TIME_SOURCE_DEFAULT;
}
