import dud.controls as Dud

Dud.Menu {}
