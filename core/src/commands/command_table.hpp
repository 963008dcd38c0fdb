// The nineteen commands of the command bridge, bound to their handlers.
#pragma once

#include <vector>

#include "commands/dispatcher.hpp"

namespace norvex {

const std::vector<Command>& command_table();

// The two halves of the table, one per subsystem.
std::vector<Command> store_commands();
std::vector<Command> engine_commands();

}  // namespace norvex
