// Norvex's desktop app. It reads no command-line arguments.
#include "shell/linux/shell_app.hpp"

int main() {
  return norvex::run_shell();
}
