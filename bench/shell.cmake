find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
add_executable(shell_bench shell_bench.cpp)
target_link_libraries(shell_bench PRIVATE vantora_shell Qt6::Test benchmark::benchmark)
