import dud.controls as Dud

Dud.MenuItem {}
