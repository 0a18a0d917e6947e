"""How training judges a set on the validation clips: numpy only, so it is testable anywhere."""

import numpy as np

# Mean target power (-50 dBFS RMS) below which a clip is too quiet for an ESR: any output at
# all over a silent target is an unbounded ratio.
SILENT_POWER = 1e-5


def clip_mean_esr(y, targets, settings, clip_index, geometric=False):
    """(mean over settings, {setting: ESR}) where a setting's ESR is the mean of its clips'
    own ESRs, so that each family counts alike whatever its level. Rows of y and targets are
    chunks; clip_index says which clip each chunk belongs to, settings its drive setting.

    With geometric, both means are geometric: a family whose error is ten times the others'
    then counts no more than any other, so a set cannot win by trading every family's fit
    for that one's."""
    y, targets = np.asarray(y, np.float64), np.asarray(targets, np.float64)
    settings, clip_index = np.asarray(settings, np.float64), np.asarray(clip_index)
    by_setting = {}
    for k in np.unique(clip_index):
        sel = clip_index == k
        t = targets[sel]
        if float(np.mean(t ** 2)) < SILENT_POWER:
            continue
        error = float(np.sum((y[sel] - t) ** 2)) / (float(np.sum(t ** 2)) + 1e-10)
        by_setting.setdefault(float(settings[sel][0]), []).append(error)
    mean = (lambda v: float(np.exp(np.mean(np.log(np.maximum(v, 1e-12)))))) if geometric else (
        lambda v: float(np.mean(v)))
    per = {l: mean(v) for l, v in sorted(by_setting.items())}
    return (mean(list(per.values())) if per else float("nan")), per


# Mean target power per sample below which a window counts as silence in the balanced loss
# (-60 dBFS RMS): it stops a near-silent window's ratio from growing without bound.
WINDOW_FLOOR_POWER = 1e-6


def balanced_window_loss(error, energy, length, floor_esr=1e-3, log=np.log):
    """Mean over windows of log(window ESR + floor_esr). `error` and `energy` are per window
    sums (of the error's and the target's squares) over `length` samples; `log` is the array
    library's own, so torch can take the gradient.

    The plain batch ESR lets the windows with the largest errors lead the gradient: one
    family far off (inputs with offsets) then pulls every other family's fit after it. Here
    each window's gradient is its error's divided by its own error, so every window counts
    alike whatever its error, and floor_esr stops windows already fitted to a few parts in
    a thousand from asking for more."""
    ratio = error / (energy + WINDOW_FLOOR_POWER * length)
    return log(ratio + floor_esr).mean()
