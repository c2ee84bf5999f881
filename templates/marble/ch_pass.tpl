<!DOCTYPE html>
<html lang="en">
<head>
<title>Change password - %%product%%</title>
%%include%%head.inc%%
</head>
<body>
%%include%%nav.inc%%
<main class="wide">
%%include%%notice.inc%%
%%ifdef%%error%%<p class="alert" role="alert">%%error%%</p>%%endif%%
%%ifdef%%info_msg%%<p class="info" role="status">%%info_msg%%</p>%%endif%%
<form method="post" action="%%action%%" class="card stack">
<h1>Change the password of %%pop_user%% at %%pop_name%%</h1>
<input type="hidden" name="utoken" value="%%utoken%%">
<input type="hidden" name="pop_name" value="%%pop_name%%">
<input type="hidden" name="pop_user" value="%%pop_user%%">
<label for="old_pass">Current password</label>
<input type="password" id="old_pass" name="old_pass" value="" autocomplete="current-password">
<label for="new_pass1">New password</label>
<input type="password" id="new_pass1" name="new_pass1" value="" autocomplete="new-password">
<label for="new_pass2">New password again</label>
<input type="password" id="new_pass2" name="new_pass2" value="" autocomplete="new-password">
<div class="buttons">
<button type="submit" name="do_ch_pass" value="Change">Change password</button>
<a class="button secondary" href="%%b_list%%">Cancel</a>
</div>
</form>
%%include%%foot.inc%%
</main>
</body>
</html>
