FlatComboBox {}
