vantora_bench(archive LIBS vantora_archive)
