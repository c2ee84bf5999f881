<!DOCTYPE html>
<html lang="en">
<head>
<title>Child accounts - %%product%%</title>
%%include%%head.inc%%
%%include%%lists.inc%%
</head>
<body>
%%include%%nav.inc%%
<main class="wide">
<h1>Child accounts</h1>
%%ifdef%%info_msg%%<p class="info" role="status">%%info_msg%%</p>%%endif%%
%%include%%notice.inc%%
%%ifdef%%error%%<div class="alert" role="alert">%%error%%</div>%%endif%%
<p class="hint">Mail to a child account from a sender on neither list comes to you first; you accept or reject the sender from the message page.</p>
<form method="post" action="%%action%%" id="child">
<input type="hidden" name="utoken" value="%%utoken%%">
<input type="hidden" name="child_lists" value="%%child_edit%%">
<div class="toolbar">
<label for="child_pick">Children</label>
<select id="child_pick" name="child_edit">%%child_pick%%</select>
<button type="submit" name="child_show" value="1">Show</button>
<button type="submit" name="child_release" value="1">Release</button>
</div>
<p>Editing: <strong>%%child_edit%%</strong></p>
<label for="ch_accept_from">Accept mail from (one address a line)</label>
<textarea id="ch_accept_from" name="ch_accept_from" rows="8" cols="50">%%ch_accept_from%%</textarea>
<label for="ch_reject_from">Reject mail from (one address a line)</label>
<textarea id="ch_reject_from" name="ch_reject_from" rows="8" cols="50">%%ch_reject_from%%</textarea>
<div class="toolbar">
<button type="submit" name="child_save" value="1">Save lists</button>
</div>
</form>
<form method="post" action="%%action%%" id="child_add">
<input type="hidden" name="utoken" value="%%utoken%%">
<div class="toolbar">
<label for="new_child">Register a child</label>
<input type="text" id="new_child" name="child_edit" autocomplete="off">
<label for="child_pass">Its password</label>
<input type="password" id="child_pass" name="child_pass" autocomplete="off">
<button type="submit" name="child_load" value="1">Register</button>
</div>
</form>
%%include%%foot.inc%%
</main>
</body>
</html>
