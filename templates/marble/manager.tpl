<!DOCTYPE html>
<html lang="en">
<head>
<title>Manager - %%product%%</title>
%%include%%head.inc%%
</head>
<body>
<main class="page">
<div class="card">
<p class="brand">%%product%%</p>
<h1>Manager</h1>
%%ifdef%%error%%<div class="alert" role="alert">%%error%%</div>%%endif%%
%%ifdef%%info_msg%%<p class="info" role="status">%%info_msg%%</p>%%endif%%
%%ifdef%%nmatches%%<p>%%nmatches%% records matched (%%nusers%% users in all), %%nmodified%% lines changed, %%nadded%% added; %%msgs_served%% messages and %%msgs_diskuse%% bytes in the purged accounts.</p>%%endif%%
%%ifdef%%last_purge%%<p>Last purge: %%last_purge%%</p>%%endif%%
<form class="stack" method="post" action="%%action%%" id="manager">
<input type="hidden" name="cmd" value="domanager">
<input type="hidden" name="tcode" value="%%tcode%%">
<label for="user">Manager name</label>
<input type="text" id="user" name="user" autocomplete="username" autocapitalize="none" spellcheck="false">
<label for="pass">Manager password</label>
<input type="password" id="pass" name="pass" autocomplete="current-password" required>
<fieldset>
<legend>Update user records</legend>
<label for="uwild">User names (pattern)</label>
<input type="text" id="uwild" name="uwild" value="%%uwild%%" placeholder="*" spellcheck="false">
<label for="uset">Setting</label>
<input type="text" id="uset" name="uset" value="%%uset%%" spellcheck="false">
<label for="uval">New value</label>
<input type="text" id="uval" name="uval" value="%%uval%%" spellcheck="false">
<label class="check"><input type="checkbox" name="uadd" value="on"%%ifdef%%uadd%% checked%%endif%%> Add the setting where it is missing</label>
<label class="check"><input type="checkbox" name="ub_only" value="on"%%ifdef%%ub_only%% checked%%endif%%> Change only empty values</label>
</fieldset>
<fieldset>
<legend>Purge</legend>
<label class="check"><input type="checkbox" name="upurge" value="on"%%ifdef%%upurge%% checked%%endif%%> Purge cached mail of idle users</label>
<label for="ukill_days">Remove accounts unused for more days than (0 = never)</label>
<input type="number" id="ukill_days" name="ukill_days" min="0" value="%%ukill_days%%">
</fieldset>
<fieldset>
<legend>Delete accounts</legend>
<label for="dwild">User names (pattern, or @file)</label>
<input type="text" id="dwild" name="dwild" spellcheck="false">
</fieldset>
<div class="buttons">
<button type="submit" name="mcmd" value="update">Run</button>
<button type="submit" name="mcmd" value="delete accounts" class="secondary">Delete accounts</button>
</div>
</form>
</div>
%%include%%foot.inc%%
</main>
</body>
</html>
