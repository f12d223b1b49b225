vantora_bench(report LIBS vantora_report)
