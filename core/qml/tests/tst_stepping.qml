// Stepping along the series, fixed steps, time texts and domain mapping.
import QtQuick
import QtTest
import dud.coreutils

TestCase {
    name: "Stepping"

    function test_nextScale_data() {
        return [
            { tag: "1 up", up: true, value: 1, expected: 1.1 },
            { tag: "1.1 up", up: true, value: 1.1, expected: 1.25 },
            { tag: "9 up", up: true, value: 9, expected: 10 },
            { tag: "10 down", up: false, value: 10, expected: 9 },
            { tag: "-1 up", up: true, value: -1, expected: -0.9 },
            { tag: "1 GHz up", up: true, value: 1e9, expected: 1.1e9 },
            { tag: "11 MHz up", up: true, value: 11e6, expected: 12.5e6 },
            { tag: "zero up", up: true, value: 0, expected: 1e-17 },
            { tag: "zero down", up: false, value: 0, expected: -1e-17 },
            { tag: "tiny down", up: false, value: 1e-17, expected: 0 },
            { tag: "off-series value up", up: true, value: 1.234, expected: 1.25 },
            { tag: "above the series", up: true, value: 1.2e3, expected: 1.25e3 }
        ]
    }

    function test_nextScale(data) {
        fuzzyCompare(MathUtils.nextScale(data.up, data.value), data.expected, Math.abs(data.expected) * 1e-12)
    }

    function test_largeStepSeries() {
        compare(MathUtils.nextScale(true, 1, MathUtils.ScaleType.LargeStep), 1.25)
        compare(MathUtils.nextScale(false, 1, MathUtils.ScaleType.LargeStep), 0.75)
    }

    // A list of offered values steps to the neighbouring value and stays at the ends.
    function test_offeredList() {
        const ifbw = [10, 100, 1000, 10000]
        compare(MathUtils.nextScale(true, 100, ifbw), 1000)
        compare(MathUtils.nextScale(false, 100, ifbw), 10)
        compare(MathUtils.nextScale(true, 10000, ifbw), 10000)
        compare(MathUtils.nextScale(false, 10, ifbw), 10)
    }

    function test_walkDownToZero() {
        let value = 0.00000001
        value = MathUtils.bound(MathUtils.nextScale(false, value), 0, Infinity)
        fuzzyCompare(value, 0.000000009, 1e-20)
        for (let i = 0; i < 400 && value > 0; ++i)
            value = MathUtils.bound(MathUtils.nextScale(false, value), 0, Infinity)
        compare(value, 0)
    }

    function test_discreteAndRounded() {
        const step = MathUtils.nextValueWithDiscreteStep(0.1)
        compare(step(true, 0.2), 0.3)
        compare(step(false, 0.3), 0.2)
        compare(MathUtils.nextValueWithDiscreteStep(1e6)(true, 11e6), 12e6)
        compare(MathUtils.nextValueRounded(true, 1.5), 2)
        compare(MathUtils.nextValueRounded(false, 1.5), 1)
        verify(MathUtils.isValueInRange(2, 1, 3))
        verify(!MathUtils.isValueInRange(4, 1, 3))
        compare(MathUtils.bound(5, 1, 3), 3)
    }

    function test_prettyTimeText_data() {
        return [
            { tag: "days", ms: 123456789, text: "1d 10h" },
            { tag: "seconds", ms: 3634, text: "3s 634ms" },
            { tag: "zero", ms: 0, text: "0ms" },
            { tag: "whole minute", ms: 60000, text: "1m" },
            { tag: "rounded", ms: 1.4, text: "1ms" }
        ]
    }

    function test_prettyTimeText(data) {
        compare(TimeUtils.prettyTimeText(data.ms), data.text)
    }

    function test_timeTemplate() {
        const t = TimeUtils.getTimeToTemplateFormat(90061001)
        compare([t.days, t.hours, t.minutes, t.seconds, t.milliseconds], [1, 1, 1, 1, 1])
    }

    function test_timeAgo() {
        const now = new Date(2026, 5, 10, 10, 0, 0)
        compare(TimeUtils.timeAgo(undefined, now), "")
        compare(TimeUtils.timeAgo(new Date(2026, 5, 10, 9, 59, 30), now), "Just Now")
        compare(TimeUtils.timeAgo(new Date(now.getTime() - 90000), now), "1 min ago")
        compare(TimeUtils.timeAgo(new Date(2026, 5, 9, 15, 0), now), "Yesterday, at 15:00")
        compare(TimeUtils.timeAgo(new Date(2026, 5, 10, 8, 5), now), "Today, at 08:05")
        const shortlyAfterMidnight = new Date(2026, 5, 10, 0, 10)
        compare(TimeUtils.timeAgo(new Date(2026, 5, 9, 23, 50), shortlyAfterMidnight), "20 min ago")
        compare(TimeUtils.timeAgo(new Date(2026, 5, 7, 12, 30), now), "Sunday, at 12:30")
        compare(TimeUtils.timeAgo(new Date(2026, 4, 1, 12, 30), now), "1 May, at 12:30")
    }

    function test_domain() {
        const domain = { width: 200, height: 100, xRange: { min: 0, max: 10 }, yRange: { min: -50, max: 50 },
                         argRange: { min: 1, max: 3 } }
        compare(DomainUtils.toDomainY(domain, 0), 50)
        compare(DomainUtils.toDomainY(domain, 100), -50)
        compare(DomainUtils.toGeometryY(domain, 50), 0)
        compare(DomainUtils.toDomainX(domain, 100), 5)
        compare(DomainUtils.toGeometryX(domain, 5, 10), 100)
        compare(DomainUtils.toArgPosition(domain, 2), 100)
        const logDomain = { width: 100, height: 10, logarithmicX: true, xRange: { min: 1, max: 3 },
                            yRange: { min: 0, max: 1 } }
        fuzzyCompare(DomainUtils.toDomainX(logDomain, 50), 100, 1e-9)
        compare(DomainUtils.toGeometryX(logDomain, 100), 50)
        compare(DomainUtils.calculateOffset(true, 300, 200, 260), 30)
        compare(DomainUtils.calculateOffset(false, 300, 200, 260), 0)
    }
}
