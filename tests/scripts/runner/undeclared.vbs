' Must be refused: the script does not say how many checks it runs.
Check True, "runs"
Finish
