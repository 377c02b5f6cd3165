.pragma library

// The text of a combo-box delegate: the role path ("object.name") walked through the model entry.
function comboboxDelegateText(model, textRole) {
    let value = model
    const parts = textRole.split(".")
    for (let i = 0; i < parts.length; ++i)
        value = value[parts[i]]
    return value
}
