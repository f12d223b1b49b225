vantora_bench(diagrams LIBS vantora_diagrams)
