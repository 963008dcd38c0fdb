// Writing text the user exports to a file of their choosing. Shares nothing with the data files.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace norvex {

// Every CR LF pair becomes LF; a lone CR stays.
std::string normalise_line_ends(std::string_view text);

// Creates or truncates the file at path (no folder is created, default permissions for a new
// file) and writes the text with normalised line ends. "Impossibile scrivere il file: {error}".
// Only an absolute path free of NUL is written: "Impossibile scrivere il file: il percorso deve
// essere assoluto." and "Impossibile scrivere il file: il percorso contiene un carattere nullo."
Status export_text_file(const std::string& path, std::string_view content);

}  // namespace norvex
