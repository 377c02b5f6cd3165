.pragma library

// The text of a combo-box delegate: the role path ("object.name") walked through the model entry.
// An entry of a JavaScript array or list of objects holds its roles in modelData, not as roles of
// its own: the path is walked there when the entry has no such role.
function comboboxDelegateText(model, textRole) {
    const parts = textRole.split(".")
    const walk = function(value) {
        for (let i = 0; i < parts.length && value !== undefined && value !== null; ++i)
            value = value[parts[i]]
        return value
    }
    const value = walk(model)
    if (value === undefined && model && model.modelData !== undefined && model.modelData !== null)
        return walk(model.modelData)
    return value
}
