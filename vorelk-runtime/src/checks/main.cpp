/*
 * Passes the command line to the check runner and returns its result.
 */
#include "checks/check_table.hpp"
#include "vorelk/check_runner.hpp"

int main(int argc, char** argv) {
  return check_runner::start(argc, argv, vorelk_runtime::main);
}
