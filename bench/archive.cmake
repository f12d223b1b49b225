# The archive benchmarks time `archive import` too, whose importer is part of the vantora-cli
# program: its source is compiled in here.
vantora_bench(archive LIBS vantora_archive vantora_cli_io)
target_sources(archive_bench PRIVATE ${PROJECT_SOURCE_DIR}/src/cli/archive_csv.cpp)
