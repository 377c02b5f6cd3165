import dud.controls as Dud

Dud.MenuSeparator {}
