/*
 * Joins the store's commands and then the engine's into one table, built on the first call and
 * kept, so references to it stay valid.
 */
#include "commands/command_table.hpp"

namespace norvex {

const std::vector<Command>& command_table() {
  static const std::vector<Command> table = [] {
    std::vector<Command> all = store_commands();
    for (Command& c : engine_commands()) all.push_back(std::move(c));
    return all;
  }();
  return table;
}

}  // namespace norvex
