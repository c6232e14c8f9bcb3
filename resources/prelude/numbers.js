// The AF functions of number fields.

Kelvo.startsWithPoint = /^\D*\./;

function AFMergeChange(event) {
    return event.value;
}

// The number in a text, whatever surrounds it; null when it has no digits.
function AFMakeNumber(value) {
    var text = Kelvo.withoutExponent(value);
    var digits = Kelvo.digitRuns(text).join(".");
    if (!digits)
        return null;

    var magnitude = Number(Kelvo.startsWithPoint.test(text) ? "0." + digits : digits);
    return /-/.test(text) ? -magnitude : magnitude;
}

function AFNumber_Keystroke(nDec, sepStyle, negStyle, currStyle, strCurrency, bCurrencyPrepend) {
    var pattern = sepStyle & 2 ? /^[+-]?\d*([,.]\d*)?$/ : /^[+-]?\d*(\.\d*)?$/;
    if (!pattern.test(event.value))
        event.rc = false;
    if (event.willCommit && !(event.rc && /\d/.test(event.value)))
        Kelvo.refuseValue();
}

// The negative styles 0 to 3 are a minus sign, red, parentheses, and red parentheses.
function AFNumber_Format(nDec, sepStyle, negStyle, currStyle, strCurrency, bCurrencyPrepend) {
    var value = Kelvo.withoutExponent(event.value);
    var runs = Kelvo.digitRuns(value);
    if (runs.length === 0)
        return;
    if (Kelvo.startsWithPoint.test(value))
        runs.unshift("0");

    var fraction = runs.length > 1 ? runs.pop() : "";
    var text = Kelvo.joinDigits(Kelvo.roundDigits({ whole: runs.join(""), fraction: fraction }, nDec), sepStyle);
    if (strCurrency)
        text = bCurrencyPrepend ? strCurrency + text : text + strCurrency;

    var isNegative = /-/.test(value);
    var usesRed = negStyle & 1;
    var usesParentheses = negStyle & 2;
    if (isNegative && usesParentheses)
        text = "(" + text + ")";
    else if (isNegative && !usesRed)
        text = "-" + text;
    if (usesRed)
        event.target.textColor = isNegative ? color.red : color.black;
    event.value = text;
}

function AFPercent_Keystroke(nDec, sepStyle) {
    AFNumber_Keystroke(nDec, sepStyle, 0, 0, "", true);
}

function AFPercent_Format(nDec, sepStyle) {
    var number = AFMakeNumber(event.value);
    if (number === null) {
        event.value = "";
        return;
    }
    event.value = number * 100;
    AFNumber_Format(nDec, sepStyle, 0, 0, "%", false);
}

// `list` names the fields, as an array or with commas between them.
function AFSimple_Calculate(operation, list) {
    var names = typeof list === "string" ? list.split(/ *, */) : list;
    var values = Array.prototype.map.call(names, function (name) {
        return Number(Kelvo_Doc.getField(name).value);
    });

    function combine(result, value) {
        switch (operation) {
        case "PRD": return result * value;
        case "MIN": return value < result ? value : result;
        case "MAX": return value > result ? value : result;
        default: return result + value;
        }
    }

    var result = values.reduce(combine, { SUM: 0, AVG: 0, PRD: 1, MIN: values[0], MAX: values[0] }[operation]);
    event.value = operation === "AVG" ? result / values.length : result;
}

function AFRange_Validate(lowerCheck, lowerLimit, upperCheck, upperLimit) {
    if ((upperCheck && event.value > upperLimit) || (lowerCheck && event.value < lowerLimit))
        event.rc = false;
    if (event.rc)
        return;

    var bounds = [];
    if (lowerCheck)
        bounds.push(util.printf("greater than or equal to %s", lowerLimit));
    if (upperCheck || !lowerCheck)
        bounds.push(util.printf("less than or equal to %s", upperLimit));
    app.alert(util.printf("The entered value (%s) must be %s", event.value, bounds.join(" and ")));
}
