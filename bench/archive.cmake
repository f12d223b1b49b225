# The archive benchmarks time `archive import` too, through the importer's library.
vantora_bench(archive LIBS vantora_archive vantora_cli_archive)
