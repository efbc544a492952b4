#pragma once
// A configured update session against the loopback HTTPS server, with a
// recording event sink and a recording installer launcher (recorders.hpp).
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <mutex>
#include <string>
#include <vector>

#include "commands/command_contract.hpp"
#include "studio_updater/handoff.hpp"
#include "recorders.hpp"
#include "studio_updater/state.hpp"
#include "test_support.hpp"

namespace studio_updater::testing {

using qor::commands::Caller;
using qor::commands::CommandResult;

inline const Caller kMain{"main", "qor://localhost/app"};

}  // namespace studio_updater::testing
