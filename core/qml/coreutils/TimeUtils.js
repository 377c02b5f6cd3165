// Human-readable times.
.pragma library

function tr(text) {
    return qsTranslate("TimeUtils", text)
}

function weekdayName(day) {
    return [tr("Sunday"), tr("Monday"), tr("Tuesday"), tr("Wednesday"), tr("Thursday"), tr("Friday"),
            tr("Saturday")][day]
}

function monthAbbreviation(month) {
    return [tr("Jan"), tr("Feb"), tr("Mar"), tr("Apr"), tr("May"), tr("Jun"), tr("Jul"), tr("Aug"),
            tr("Sep"), tr("Oct"), tr("Nov"), tr("Dec")][month]
}

function startOfDay(date) {
    return new Date(date.getFullYear(), date.getMonth(), date.getDate())
}

// The age of time relative to now (now defaults to the current time).
function timeAgo(time, now) {
    if (time === undefined || time === null || isNaN(new Date(time).getTime()))
        return ""
    const then = new Date(time)
    const current = now ? new Date(now) : new Date()
    const age = current.getTime() - then.getTime()
    if (age < 60 * 1000)
        return tr("Just Now")
    if (age < 60 * 60 * 1000)
        return tr("%1 min ago").arg(Math.floor(age / 60000))
    const clock = Qt.formatTime(then, "hh:mm")
    const days = Math.round((startOfDay(current).getTime() - startOfDay(then).getTime()) / 86400000)
    if (days === 0)
        return tr("Today, at %1").arg(clock)
    if (days === 1)
        return tr("Yesterday, at %1").arg(clock)
    if (age < 7 * 86400000)
        return tr("%1, at %2").arg(weekdayName(then.getDay())).arg(clock)
    return tr("%1 %2, at %3").arg(then.getDate()).arg(monthAbbreviation(then.getMonth())).arg(clock)
}

function getTimeToTemplateFormat(ms) {
    let rest = ms
    const days = Math.floor(rest / 86400000)
    rest -= days * 86400000
    const hours = Math.floor(rest / 3600000)
    rest -= hours * 3600000
    const minutes = Math.floor(rest / 60000)
    rest -= minutes * 60000
    const seconds = Math.floor(rest / 1000)
    rest -= seconds * 1000
    return { days: days, hours: hours, minutes: minutes, seconds: seconds, milliseconds: rest }
}

function prettyTimeText(ms) {
    const rounded = Math.round(ms)
    const t = getTimeToTemplateFormat(rounded)
    const parts = [[t.days, "d"], [t.hours, "h"], [t.minutes, "m"], [t.seconds, "s"], [t.milliseconds, "ms"]]
    for (let i = 0; i < parts.length; ++i) {
        if (parts[i][0] === 0)
            continue
        let text = parts[i][0] + parts[i][1]
        if (i + 1 < parts.length && parts[i + 1][0] !== 0)
            text += " " + parts[i + 1][0] + parts[i + 1][1]
        return text
    }
    return rounded + "ms"
}
