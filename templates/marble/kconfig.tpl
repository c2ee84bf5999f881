<!DOCTYPE html>
<html lang="en">
<head>
<title>Screening - %%product%%</title>
%%include%%head.inc%%
</head>
<body>
%%include%%nav.inc%%
<main class="page">
<div class="card">
<h1>Mail screening</h1>
%%include%%notice.inc%%
<p class="hint">%%ifdef%%k_last_check%%Last check %%k_last_check%%. %%endif%%%%k_current_held%% messages held, %%k_hostiles_removed%% hostile senders removed, %%k_intros_sent%% introductions sent.</p>
<form class="stack" method="post" action="%%action%%" id="kconfig">
<input type="hidden" name="utoken" value="%%utoken%%">
%%ifdef%%isframes%%<input type="hidden" name="newframe" value="1">%%endif%%
<label for="k_check_mins">Minutes between checks</label>
<input type="number" id="k_check_mins" name="k_check_mins" value="%%k_check_mins%%" min="0">
<label for="k_report_days">Days between reports</label>
<input type="number" id="k_report_days" name="k_report_days" value="%%k_report_days%%" min="0">
<label for="k_hold_days">Days held messages are kept</label>
<input type="number" id="k_hold_days" name="k_hold_days" value="%%k_hold_days%%" min="0">
<label for="refresh">Refresh the message list every (seconds, 0 never)</label>
<input type="number" id="refresh" name="refresh" value="%%refresh%%" min="0">
<label for="k_offer">Introduction offer sent to unknown senders of %%dflt_reply%%</label>
<textarea id="k_offer" name="k_offer" rows="6">%%k_offer%%</textarea>
<label for="k_friends">Friends (one address a line)</label>
<textarea id="k_friends" name="k_friends" rows="6" spellcheck="false">%%k_friends%%</textarea>
<label for="k_wild_friends">Friend patterns (such as *@example.org)</label>
<textarea id="k_wild_friends" name="k_wild_friends" rows="4" spellcheck="false">%%k_wild_friends%%</textarea>
<label for="k_hostile">Hostile senders</label>
<textarea id="k_hostile" name="k_hostile" rows="6" spellcheck="false">%%k_hostile%%</textarea>
<label for="k_wild_hostile">Hostile patterns</label>
<textarea id="k_wild_hostile" name="k_wild_hostile" rows="4" spellcheck="false">%%k_wild_hostile%%</textarea>
<div class="buttons">
<button type="submit" name="savekconf" value="1">Save</button>
<button type="submit" class="secondary" name="dfltkconf" value="1">Start again from the site defaults</button>
</div>
</form>
</div>
%%include%%foot.inc%%
</main>
</body>
</html>
