// How long the process has worked, which other programs on a busy machine do not stretch as they do the time that
// passes.
#pragma once

namespace kx::test {

/// The processor time of all the process's threads so far, in seconds. std::clock gives it elsewhere, but the time
/// that passed on Windows.
double processor_seconds();

} // namespace kx::test
