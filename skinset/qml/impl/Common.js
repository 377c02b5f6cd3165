.pragma library

// The text of a combo-box delegate: the role path ("object.name") walked through the model entry.
// An entry of a JavaScript array or list of objects holds its roles in modelData, not as roles of
// its own: the path is walked there when the entry has no such role. A path that leads nowhere
// throws, as a wrong text role is the view's fault.
function comboboxDelegateText(model, textRole) {
    const parts = textRole.split(".")
    let value = model
    if (model && model[parts[0]] === undefined && model.modelData !== undefined && model.modelData !== null)
        value = model.modelData
    for (let i = 0; i < parts.length; ++i)
        value = value[parts[i]]
    return value
}
