// The seventeen commands of the command bridge, bound to their handlers.
#pragma once

#include <vector>

#include "lib/dispatcher.hpp"

namespace norvex {

const std::vector<Command>& command_table();

}  // namespace norvex
