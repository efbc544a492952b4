#include "shell/startup.hpp"

int main(int argc, char** argv) { return qor::shell::run(argc, argv); }
